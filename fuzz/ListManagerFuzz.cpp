// The list manager over lists another process left in shared memory, and over the backup files
// its owner restores from. The configuration image holds list definitions from the input (shapes
// too large for the host's memory become shapes too large for the shared-memory calls); the list
// objects "/ListManager<id>" (header, offset table, rows; their locks free), the backup copies and
// the snapshots of the default data are bytes from the input. The input plays another process
// (ListManager::Open) or the owner (ListManager::Create), then a script of row, cursor, paging,
// search and cell operations runs; ListManager::Release() ends each input.
//
// Input: three parts (SharedDataInput.h).
//   definitions: entries of list id (2 bytes), maximum rows (2), row size (2), flags (bit 0:
//     persistent) and the default data (a text).
//   files: entries of a kind byte, a definition index, a 2-byte length and the bytes. Kind (bits
//     0-2): 0 the list's object, 1 a backup copy file as it is, 2 backup data written through
//     BackupFile, 3 the snapshot file, 4 the snapshot exported by the manager. Bit 3 sizes the
//     bytes to the list's object, bit 4 stamps the configured shape into its header, bit 5 also a
//     consistent row count, cursor and offset table (the rows stay the input's).
//   script: a mode byte (bit 0 owner, bit 1 no "/ListManager", bit 2 a short one), then steps.
//
// Checked: every list the owner made is consistent; every row handed out lies inside its list's
// row storage and carries its index; a cell reads as its bytes, or 0 outside its row; a search
// finds only rows in its range whose text matches; a cursor moved with wrapping ends on a row;
// every list's lock is free after each step; a header this process did not map is a missing list.

#include "fuzz/SharedDataInput.h"
#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"
#include "tests/support/MappedImageBuilder.h"
#include "tests/support/PublishedImage.h"

#include "CoreSystem/BackupFile.h"
#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/ListManager.h"
#include "CoreSystem/SharedData/ListManagerRowCursor.h"
#include "platform/DeviceRoot.h"
#include "platform/SharedMemory.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TestSupport::MappedImageBuilder;

// ReadDefinitions stops after eight entries even when bytes remain, and Session::Step names a
// defined list only with a choice byte below the number read, so at most 8 of its 256 choice
// values pick a definition.
constexpr size_t kMaxDefinitions = 8;
// Each input runs at most 128 script steps, however many script bytes remain.
constexpr size_t kMaxSteps = 128;
// Larger shapes are made too large for the shared-memory calls instead (row size -1).
constexpr uint64_t kLargestObject = 256 * 1024;
// The folder of a list is chosen by Definition::Folder. RemoveLists deletes and recreates both
// folders before every input, so backups and snapshots never carry over.
constexpr const char* kVolatileFolder = "/tmp/lists/";
constexpr const char* kPersistentFolder = "/fs/etfs/nvdata/";
// Definition ids are read as 16-bit values, so this id can never match a definition. It stands for
// a missing list in Session.
constexpr uint32_t kMissingList = 0xFFFFFFF0u;

// One entry of the definitions part. The same values feed the image (Image), the files
// (WriteFiles) and the checks on what was created.
struct Definition {
    uint32_t listId;
    uint32_t maxRows;
    uint32_t rowSize;
    bool persistent;
    std::string defaults;
    const char* Folder() const { return persistent ? kPersistentFolder : kVolatileFolder; }
};

std::vector<Definition> ReadDefinitions(const std::string& part)
{
    std::vector<Definition> definitions;
    Fuzz::ByteReader entries(part);
    while (!entries.Empty() && definitions.size() < kMaxDefinitions) {
        Definition definition;
        definition.listId = entries.U16();
        definition.maxRows = entries.U16();
        definition.rowSize = entries.U16();
        definition.persistent = entries.U8() & 1;
        definition.defaults = entries.Text();
        // A shape whose object would exceed kLargestObject keeps its row count but gets row size
        // 0xFFFFFFFF. The image then carries that size, and ShapedBytes leaves the bytes for it
        // unshaped.
        if (ListManager::ListObjectSize(definition.maxRows, definition.rowSize) > kLargestObject) {
            definition.rowSize = 0xFFFFFFFFu;
        }
        definitions.push_back(definition);
    }
    return definitions;
}

// The image: the string table the image client needs, and the list definitions.
std::vector<uint8_t> Image(const std::vector<Definition>& definitions)
{
    MappedImageBuilder image;
    const uint32_t programming = image.AddOneCultureSkeleton().programming;
    std::vector<uint32_t> records;
    for (const Definition& definition : definitions) {
        const uint32_t length = static_cast<uint32_t>(definition.defaults.size());
        const uint32_t data = image.AddList(MappedImageBuilder::kListTag, length, definition.defaults.data(), length);
        // Each record carries the definition's id, its maximum rows, its row size, the offset of
        // its default data from AddList, and 1 when it is persistent.
        records.push_back(image.AddRecord({0xbf99a34du, 10, definition.listId, definition.maxRows, definition.rowSize,
                                           0, data, definition.persistent ? 1u : 0u}));
    }
    image.Patch(programming + 36, image.AddWordList(records));
    return image.Bytes();
}

// A consistent header and offset table for the shape over whatever rows the bytes hold.
void StampConsistent(std::string& bytes, const Definition& definition, uint8_t rotation)
{
    ListManager::ListHeader_t header;
    // Copies the header out of the bytes. ShapedBytes calls this only when the bytes hold at least
    // a whole header.
    std::memcpy(&header, bytes.data(), sizeof header);
    // Keeps the row count in 0..maxRows. For example, with maxRows 4 and rowCount 13, the result
    // is 13 % 5 = 3.
    header.rowCount %= definition.maxRows + 1;
    // The cursor is kept below the row count. With rowCount 3 and cursor 7 it becomes 1. With no
    // rows it is 0, which avoids a modulo by zero.
    header.cursor = header.rowCount == 0 ? 0 : header.cursor % header.rowCount;
    std::memcpy(&bytes[0], &header, sizeof header);
    const uint64_t headerSize = ListManager::ListHeaderSize(definition.maxRows);
    // The offset table has maxRows 4-byte entries right after the header. Entry i points at row (i
    // + rotation) % maxRows, so the table is a rotation of the rows. With 3 rows and rotation 1,
    // the entries point at rows 1, 2 and 0. Each offset counts bytes from the start of the object.
    for (uint32_t i = 0; i < definition.maxRows; ++i) {
        const uint32_t row = (i + rotation) % definition.maxRows;
        const uint32_t offset = static_cast<uint32_t>(headerSize + uint64_t{row} * definition.rowSize);
        std::memcpy(&bytes[sizeof header + 4 * size_t{i}], &offset, 4);
    }
}

// Takes the bytes by value and returns the shaped copy. Without bit 3, or for an oversized shape,
// the input's bytes pass through unchanged.
std::string ShapedBytes(std::string bytes, uint8_t kind, const Definition& definition, uint8_t rotation)
{
    const uint64_t size = ListManager::ListObjectSize(definition.maxRows, definition.rowSize);
    if (!(kind & 0x08) || size > kLargestObject) {
        return bytes;
    }
    // Zero-pads short bytes and cuts long ones to exactly the object size.
    bytes.resize(static_cast<size_t>(size), '\0');
    if ((kind & 0x10) && size >= sizeof(ListManager::ListHeader_t)) {
        const uint16_t rowSize = static_cast<uint16_t>(definition.rowSize);
        // The row size is stamped as 16 bits and the maximum rows as 32 bits, each at its own
        // field of the header.
        std::memcpy(&bytes[offsetof(ListManager::ListHeader_t, rowSize)], &rowSize, 2);
        std::memcpy(&bytes[offsetof(ListManager::ListHeader_t, maxRows)], &definition.maxRows, 4);
        // The consistent stamp needs at least one row, because StampConsistent takes each row
        // index modulo maxRows.
        if ((kind & 0x20) && definition.rowSize >= ListManager::kMinimumRowSize && definition.maxRows > 0) {
            StampConsistent(bytes, definition, rotation);
        }
    }
    return bytes;
}

void WriteFiles(const std::string& part, const std::vector<Definition>& definitions, bool owner)
{
    Fuzz::ByteReader entries(part);
    while (!entries.Empty()) {
        const uint8_t kind = entries.U8();
        const uint8_t index = entries.U8();
        const uint16_t length = entries.U16();
        std::string bytes;
        // Reads up to length bytes, but stops at the end of the part, so the last entry may be
        // short.
        for (uint16_t i = 0; i < length && !entries.Empty(); ++i) {
            bytes.push_back(static_cast<char>(entries.U8()));
        }
        // The entry's bytes are consumed before this skip, so the following entries stay aligned.
        if (definitions.empty()) {
            continue;
        }
        // The index wraps over the definitions. With 3 definitions, index 7 picks definition 1.
        // The same byte also serves as the rotation of the offset table.
        const Definition& definition = definitions[index % definitions.size()];
        const std::string name = ListManager::ListObjectName(definition.listId);
        const std::string folder = definition.Folder();
        bytes = ShapedBytes(bytes, kind, definition, index);
        // Kinds 4 to 7 all reach the default branch.
        switch (kind & 7) {
        case 0:
            // The lock words of an object are its users' state, not this reader's to judge.
            std::memset(&bytes[0], 0, std::min(bytes.size(), sizeof(Platform::SharedMutex)));
            Fuzz::WriteHostFile(Platform::MapPath(Platform::kSharedMemoryFolder + name), bytes);
            break;
        case 1:
            Fuzz::WriteHostFile(Platform::MapPath(folder + name + "_0"), bytes);
            break;
        case 2:
            // Unlike kind 1, this goes through BackupFile's own writing rather than a raw host
            // file.
            CoreSystem::BackupFile(folder + name).Write(static_cast<uint32_t>(bytes.size()), bytes.data());
            break;
        case 3:
            Fuzz::WriteHostFile(
                Platform::MapPath(folder + ListManager::kSnapshotPrefix + std::to_string(definition.listId)), bytes);
            break;
        default:
            // Exporting happens only for the owner, and always before Create runs.
            if (owner) {
                ListManager::ExportDefinitionData(definition.listId, folder);
            }
            break;
        }
    }
}

// Everything the previous input left: objects, backups and snapshots.
void RemoveLists()
{
    // Errors go into this code instead of throwing, so a folder that is missing does not end the
    // input.
    std::error_code ignored;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(Platform::MapPath(Platform::kSharedMemoryFolder), ignored)) {
        // rfind with position 0 is a prefix test. It removes each shared-memory file whose name
        // begins with "ListManager".
        if (entry.path().filename().string().rfind("ListManager", 0) == 0) {
            fs::remove(entry.path(), ignored);
        }
    }
    for (const char* folder : {kVolatileFolder, kPersistentFolder}) {
        fs::remove_all(Platform::MapPath(folder), ignored);
        fs::create_directories(Platform::MapPath(folder), ignored);
    }
}

// Callers treat a null result as a missing list.
const ListManager::MappedList* Mapping(uint32_t listId)
{
    return ListManager::FindMapping(ListManager::FindList(listId));
}

// A null row is not checked, since callers get it for a missing list or a row that is not handed
// out.
void CheckRow(const void* row, uint32_t listId, int64_t index)
{
    if (row == nullptr) {
        return;
    }
    const ListManager::MappedList* list = Mapping(listId);
    const uintptr_t start = reinterpret_cast<uintptr_t>(list != nullptr ? list->header() : nullptr);
    const uintptr_t address = reinterpret_cast<uintptr_t>(row);
    // The row must start at or after the header's end, and must end within the mapping. For
    // example, with the header at 1000, headerSize 64, rowSize 16 and size 112, a row at 1096 ends
    // at 1112 and passes, while a row at 1100 fails.
    if (list == nullptr || address < start + list->headerSize() || address - start + list->rowSize() > list->size()) {
        Fuzz::Finding("row " + std::to_string(index) + " of list " + std::to_string(listId) +
                      " lies outside its row storage");
    }
    uint32_t word;
    std::memcpy(&word, row, sizeof word);
    // Only callers that know the row's index pass it. Paged lookups and cursor rows pass -1, which
    // skips this check.
    if (index >= 0 && word != static_cast<uint32_t>(index)) {
        Fuzz::Finding("row " + std::to_string(index) + " carries index " + std::to_string(word));
    }
}

// The value is copied out with memcpy because a cell may sit at any byte offset in the row.
template <typename Value>
double Cell(const uint8_t* cell)
{
    Value value;
    std::memcpy(&value, cell, sizeof value);
    return static_cast<double>(value);
}

// The cell's value as its bytes give it, or 0 for a type without width or a cell outside its row.
double ExpectedCell(const uint8_t* row, const ListManager::MappedList* list, int type, uint32_t offset)
{
    uint32_t width = 0;
    switch (type) {
    case ProtoBuffer::Integer32:
    case ProtoBuffer::Bool:
    case ProtoBuffer::Float:
        width = 4;
        break;
    case ProtoBuffer::Double:
        width = 8;
        break;
    case ProtoBuffer::Integer16:
        width = 2;
        break;
    case ProtoBuffer::Integer8:
        width = 1;
        break;
    default:
        return 0.0;
    }
    // Adding in 64 bits keeps offset plus width from wrapping. With rowSize 16, a Double at offset
    // 8 reads bytes 8..15, while one at offset 9 reads as 0.
    if (uint64_t{offset} + width > list->rowSize()) {
        return 0.0;
    }
    const uint8_t* cell = row + offset;
    switch (type) {
    case ProtoBuffer::Float:
        return Cell<float>(cell);
    case ProtoBuffer::Double:
        return Cell<double>(cell);
    case ProtoBuffer::Integer16:
        return Cell<int16_t>(cell);
    case ProtoBuffer::Integer8:
        return Cell<int8_t>(cell);
    default:
        // Integer32 and Bool both read as a 4-byte signed integer.
        return Cell<int32_t>(cell);
    }
}

// Runs the script steps of one input. It keeps the last list chosen and the last row handed out,
// so that a later cell step reads that row.
class Session {
public:
    explicit Session(const std::vector<Definition>& definitions) : definitions_(definitions) {}

    void Step(Fuzz::ByteReader& script)
    {
        // There are 12 operations, 0 to 11. A choice below the definition count picks that
        // definition. Otherwise an odd choice picks the missing list and an even one repeats the
        // last list. With 2 definitions, choice 5 is the missing list and choice 4 is the last
        // list.
        const uint8_t operation = script.U8() % 12;
        const uint8_t choice = script.U8();
        const uint32_t listId = choice < definitions_.size() ? definitions_[choice].listId
                                                             : (choice & 1 ? kMissingList : lastList_);
        lastList_ = listId;
        // The mapping is looked up before the operation runs, so the checks compare results with
        // the list's state at the start of the step.
        const ListManager::MappedList* list = Mapping(listId);
        switch (operation) {
        case 0:
            Counts(listId, list);
            break;
        case 1:
            // Clear must give 1 for any id, a missing one included. A mapped list must also be
            // left with no rows.
            if (ListManager::Clear(listId) != 1 || (list != nullptr && ListManager::GetRowCount(listId) != 0)) {
                Fuzz::Finding("list " + std::to_string(listId) + " is not empty after Clear");
            }
            break;
        case 2: {
            const uint32_t count = ListManager::GetRowCount(listId);
            const int deleted = ListManager::DeleteRow(listId, script.U16());
            // A result of 0 (nothing deleted) passes. A result of 1 must lower the count by
            // exactly one.
            if (deleted != 0 && (deleted != 1 || ListManager::GetRowCount(listId) != count - 1)) {
                Fuzz::Finding("DeleteRow gave " + std::to_string(deleted) + " and left " +
                              std::to_string(ListManager::GetRowCount(listId)) + " of " + std::to_string(count));
            }
            break;
        }
        case 3: {
            const uint16_t first = ListManager::NextChangeCount(listId);
            const uint16_t second = ListManager::NextChangeCount(listId);
            // On a mapped list, consecutive calls step the counter by one with 16-bit wrapping, so
            // 65535 is followed by 0. A missing list gives 0 both times.
            if (list != nullptr ? second != static_cast<uint16_t>(first + 1) : (first != 0 || second != 0)) {
                Fuzz::Finding("the change counter moved from " + std::to_string(first) + " to " +
                              std::to_string(second));
            }
            break;
        }
        case 4: {
            const int locked = ListManager::Lock(listId);
            const int unlocked = ListManager::Unlock(listId);
            // Lock and Unlock give 0 for a mapped list and -1 for a missing one. The lock check
            // after the switch then sees the lock free.
            if (list != nullptr ? locked != 0 || unlocked != 0 : locked != -1 || unlocked != -1) {
                Fuzz::Finding("Lock and Unlock gave " + std::to_string(locked) + " and " + std::to_string(unlocked));
            }
            break;
        }
        case 5: {
            const int mode = script.U8() % 4;
            // The index is signed 16-bit, so 0xFFFF becomes -1. The page size is signed 8-bit, so
            // negative values reach GetRowAddress. Only mode 0's index is known to be the row's
            // own.
            const int32_t index = static_cast<int16_t>(script.U16());
            const int32_t pageSize = static_cast<int8_t>(script.U8());
            lastRow_ = static_cast<uint8_t*>(ListManager::GetRowAddress(listId, mode, index, pageSize));
            // The row is kept even when it is null. Cells then reads only a row whose list is
            // still mapped.
            lastRowList_ = listId;
            CheckRow(lastRow_, listId, mode == 0 ? index : -1);
            break;
        }
        case 6:
            Cells(script);
            break;
        case 7:
            Search(listId, list, script);
            break;
        case 8:
            Cursor(listId, list, script);
            break;
        case 9:
            ForeignHeader();
            break;
        case 10:
            for (const Definition& definition : definitions_) {
                // Only the first definition with this id is exported. Ids with no definition
                // export nothing.
                if (definition.listId == listId) {
                    ListManager::ExportDefinitionData(listId, definition.Folder());
                    break;
                }
            }
            break;
        default: {
            const std::string text = script.Text();
            const std::string pattern = script.Text();
            const bool matches = ListManager::MatchesPattern(text, pattern);
            // A non-empty pattern made only of stars must match any text, including empty text.
            if (!matches && !pattern.empty() && pattern.find_first_not_of('*') == std::string::npos) {
                Fuzz::Finding("a pattern of stars did not match");
            }
            break;
        }
        }
        // After every step, each mapped list's mutex must have no holder.
        for (const auto& mapped : ListManager::mappedLists) {
            if (Platform::SharedMutexHolder(mapped.second.header()->mutex) != 0) {
                Fuzz::Finding("operation " + std::to_string(operation) + " left a list's lock held");
            }
        }
    }

private:
    void Counts(uint32_t listId, const ListManager::MappedList* list) const
    {
        const uint32_t count = ListManager::GetRowCount(listId);
        const int full = ListManager::IsFull(listId);
        const int empty = ListManager::IsEmpty(listId);
        // A missing list reads as 0 rows, not full and empty. A mapped list is full exactly when
        // count ≥ maxRows, so 4 rows of at most 4 give full 1.
        if (list == nullptr ? count != 0 || full != 0 || empty != 1
                            : full != (count >= list->maxRows() ? 1 : 0) || empty != (count == 0 ? 1 : 0)) {
            Fuzz::Finding("list " + std::to_string(listId) + " of " + std::to_string(count) + " rows is full " +
                          std::to_string(full) + ", empty " + std::to_string(empty));
        }
    }

    void Cells(Fuzz::ByteReader& script) const
    {
        // Types run from -1 to 8, so byte 0 gives -1, which has no width.
        const int type = static_cast<int>(script.U8() % 10) - 1;
        const uint32_t offset = script.U16();
        if (ListManager::GetCellValue(nullptr, type, offset) != 0.0) {
            Fuzz::Finding("a cell of no row read other than 0");
        }
        const ListManager::MappedList* list = Mapping(lastRowList_);
        if (lastRow_ == nullptr || list == nullptr) {
            return;
        }
        // The expected value is read from the same bytes right after, so the comparison holds
        // whatever row lastRow_ now holds. NaN compares equal only to NaN.
        const double value = ListManager::GetCellValue(lastRow_, type, offset);
        const double expected = ExpectedCell(lastRow_, list, type, offset);
        if (!(value == expected || (std::isnan(value) && std::isnan(expected)))) {
            Fuzz::Finding("a cell of type " + std::to_string(type) + " at " + std::to_string(offset) + " read " +
                          std::to_string(value) + ", not " + std::to_string(expected));
        }
    }

    void Search(uint32_t listId, const ListManager::MappedList* list, Fuzz::ByteReader& script) const
    {
        const uint32_t first = script.U16();
        const uint32_t end = script.U16();
        const uint32_t offset = script.U8();
        const uint32_t maxLength = script.U8();
        const std::string pattern = script.Text();
        const int32_t found = ListManager::Search(listId, first, end, offset, maxLength, pattern);
        if (list == nullptr) {
            // A search of a missing list must give kSearchNoList, and nothing else.
            if (found != ListManager::kSearchNoList) {
                Fuzz::Finding("a search of a missing list gave " + std::to_string(found));
            }
            return;
        }
        if (found == ListManager::kSearchNoMatch) {
            return;
        }
        // A found row must lie in [first, limit). With first 2, end 10 and 5 rows, only rows 2 to
        // 4 are accepted. Any negative code other than kSearchNoMatch is also flagged.
        const uint32_t limit = std::min({end, ListManager::GetRowCount(listId), list->maxRows()});
        if (found < 0 || static_cast<uint32_t>(found) < first || static_cast<uint32_t>(found) >= limit) {
            Fuzz::Finding("a search of rows " + std::to_string(first) + " to " + std::to_string(limit) + " gave " +
                          std::to_string(found));
        }
        const char* row = static_cast<const char*>(ListManager::GetRowAddress(listId, 0, found, 0));
        CheckRow(row, listId, found);
        // The text is at most maxLength bytes from offset, clipped at the row's end and cut at the
        // first zero byte by strnlen. With rowSize 16, offset 12 and maxLength 8, at most 4 bytes
        // are compared.
        const size_t length = std::min<uint64_t>(maxLength, list->rowSize() - offset);
        if (row == nullptr ||
            !ListManager::MatchesPattern(std::string(row + offset, strnlen(row + offset, length)), pattern)) {
            Fuzz::Finding("a search found row " + std::to_string(found) + ", which does not match");
        }
    }

    void Cursor(uint32_t listId, const ListManager::MappedList* list, Fuzz::ByteReader& script) const
    {
        bool exists = false;
        // A script bit is passed to the cursor, which reports through exists whether it found the
        // list. That report must agree with the mapping.
        ListManager::RowCursor cursor(listId, script.U8() & 1, exists);
        if (exists != (list != nullptr)) {
            Fuzz::Finding("a cursor of list " + std::to_string(listId) + " found it otherwise");
        }
        ListManager::RowCursor copy(cursor);
        // The moves go to either the copy or the original, so copied cursors are exercised too.
        ListManager::RowCursor& moved = script.U8() & 1 ? copy : cursor;
        // Each cursor step makes at most 7 moves.
        for (int steps = script.U8() % 8; steps > 0; --steps) {
            const uint8_t move = script.U8();
            uint32_t at = 0;
            switch (move % 5) {
            case 0:
                at = moved.SetCursor(script.U16());
                break;
            case 1:
                at = moved.First();
                break;
            case 2:
                at = moved.Last();
                break;
            case 3:
                at = moved.Next(move & 8);
                break;
            default:
                at = moved.Previous(move & 8);
                break;
            }
            const uint32_t count = ListManager::GetRowCount(listId);
            // Only wrapping Next and Previous moves, on a list with rows, must land below the row
            // count.
            const bool wrapping = move % 5 >= 3 && (move & 8);
            if (list != nullptr && wrapping && count > 0 && at >= count) {
                Fuzz::Finding("a wrapping cursor move ended on " + std::to_string(at) + " of " + std::to_string(count) +
                              " rows");
            }
            // Every move on a missing list must read 0xFFFFFFFF.
            if (list == nullptr && at != 0xFFFFFFFFu) {
                Fuzz::Finding("the cursor of a missing list reads " + std::to_string(at));
            }
            // The change count is read for each move, but its value is not checked.
            moved.GetChangeCount();
        }
    }

    // A header this process did not map is a missing list, whatever it holds.
    static void ForeignHeader()
    {
        ListManager::ListHeader_t header{};
        header.rowCount = 3;
        header.maxRows = 3;
        // Clear must give 1 here, as it does for a missing id, yet rowCount must stay 3, so
        // nothing was written into the header. The mutex must also stay free.
        if (ListManager::Lock(&header) != -1 || ListManager::Unlock(&header) != -1 ||
            ListManager::GetRowCount(&header) != 0 || ListManager::IsFull(&header) != 0 ||
            ListManager::IsEmpty(&header) != 1 || ListManager::Clear(&header) != 1 ||
            ListManager::DeleteRow(&header, 0) != 0 || ListManager::NextChangeCount(&header) != 0 ||
            header.rowCount != 3 || Platform::SharedMutexHolder(header.mutex) != 0) {
            Fuzz::Finding("a header this process did not map was used");
        }
    }

    // Refers to the definitions of TestOneInput, which outlive the session.
    const std::vector<Definition>& definitions_;
    // Starts as the missing list, so even choices before any defined one go to a missing list.
    uint32_t lastList_ = kMissingList;
    uint8_t* lastRow_ = nullptr;
    uint32_t lastRowList_ = kMissingList;
};

// What the owner made: each list consistent, and entered among the entries of its folder.
void CheckCreated(const std::vector<Definition>& definitions, const ListManager::EntryMap& volatileEntries,
                  const ListManager::EntryMap& persistentEntries)
{
    // Every list the owner mapped must pass IsConsistentList for its own size and shape.
    for (const auto& mapped : ListManager::mappedLists) {
        const ListManager::MappedList& list = mapped.second;
        if (!ListManager::IsConsistentList(list.header(), list.size(), list.maxRows(), list.rowSize())) {
            Fuzz::Finding("the owner made an inconsistent list of " + std::to_string(list.maxRows()) + " rows of " +
                          std::to_string(list.rowSize()) + " bytes");
        }
    }
    for (const auto& listed : ListManager::listMap) {
        const ListManager::MappedList* list = ListManager::FindMapping(listed.second);
        // The list comes from the first definition of its id that the owner can make.
        const auto definition = std::find_if(definitions.begin(), definitions.end(), [&listed](const Definition& d) {
            return d.listId == listed.first && d.rowSize >= ListManager::kMinimumRowSize &&
                   ListManager::ListObjectSize(d.maxRows, d.rowSize) <= INT_MAX;
        });
        // The mapping must exist and carry the shape of the first definition of its id that has at
        // least the minimum row size and an object of at most INT_MAX bytes.
        if (definition == definitions.end() || list == nullptr || list->maxRows() != definition->maxRows ||
            list->rowSize() != definition->rowSize) {
            Fuzz::Finding("list " + std::to_string(listed.first) + " was made against its definition");
        }
        // The entry is looked up in the map of the definition's persistence. It must hold this
        // list's handle and mapped size.
        const ListManager::EntryMap& entries = definition->persistent ? persistentEntries : volatileEntries;
        const auto entry = entries.find(listed.first);
        if (entry == entries.end() || entry->second.address != listed.second || entry->second.size != list->size()) {
            Fuzz::Finding("list " + std::to_string(listed.first) + " has no entry of its own");
        }
    }
}

// Each opened list must have an id within kLastOpenedListId, a mapping, at least the minimum row
// size, and a size exactly ListObjectSize of its own shape.
void CheckOpened()
{
    for (const auto& listed : ListManager::listMap) {
        const ListManager::MappedList* list = ListManager::FindMapping(listed.second);
        if (listed.first > ListManager::kLastOpenedListId || list == nullptr ||
            list->rowSize() < ListManager::kMinimumRowSize ||
            list->size() != ListManager::ListObjectSize(list->maxRows(), list->rowSize())) {
            Fuzz::Finding("list " + std::to_string(listed.first) + " was opened against its definition");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("list_manager");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Splits the input into three parts: definitions, files and script.
    const std::vector<std::string> parts = Fuzz::SplitParts(data, size, 3);
    // The previous input's mappings are released before its files are removed, so nothing mapped
    // carries over.
    ListManager::Release();
    BINARY::release();
    RemoveLists();
    const std::vector<Definition> definitions = ReadDefinitions(parts[0]);
    // The image is published before WriteFiles, which may export definition data in owner mode,
    // and before Create or Open.
    TestSupport::PublishConfigurationImage(Image(definitions));

    Fuzz::ByteReader script(parts[2]);
    // The first script byte is the mode. The bytes after it are the steps.
    const uint8_t mode = script.U8();
    const bool owner = mode & 1;
    WriteFiles(parts[1], definitions, owner);
    if (owner) {
        ListManager::EntryMap volatileEntries;
        ListManager::EntryMap persistentEntries;
        int descriptor = -1;
        // Create fills both entry maps. A descriptor it returns is closed here.
        ListManager::Create(&descriptor, volatileEntries, kVolatileFolder, persistentEntries, kPersistentFolder);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        CheckCreated(definitions, volatileEntries, persistentEntries);
    } else {
        if (!(mode & 2)) {
            // Without bit 1, a zeroed global lock is written. Bit 2 makes it 4 bytes instead of
            // the size of a SharedMutex.
            const std::string lock((mode & 4) ? 4 : sizeof(Platform::SharedMutex), '\0');
            Fuzz::WriteHostFile(
                Platform::MapPath(std::string(Platform::kSharedMemoryFolder) + ListManager::kGlobalLockName), lock);
        }
        ListManager::Open();
        CheckOpened();
    }
    Session session(definitions);
    // Steps run until 128 have run or the script runs out.
    for (size_t step = 0; step < kMaxSteps && !script.Empty(); ++step) {
        session.Step(script);
    }
    // Ends each input with no mappings, so the next input's RemoveLists finds nothing in use.
    ListManager::Release();
    BINARY::release();
    return 0;
}
