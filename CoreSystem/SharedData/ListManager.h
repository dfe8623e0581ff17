#pragma once
// The list manager: the device's tables of records (phone books, call lists, way points, ...,
// numbered by ProtoBuffer::ListManagerType) kept in shared memory, one object "/ListManager<id>"
// per configured list (layout in ListManagerHeader.h) and "/ListManager", the manager's global
// lock. The owner process makes the objects with Create and restores their contents from backup
// files; every other process maps them with Open. Any process then reads and edits a list under
// its own process-shared mutex, addresses rows absolutely, relative to the shared cursor or by
// page, reads cells as numbers and searches a text column.
//
// Everything works on this process's state below; the by-id operations look the list up in
// listMap, and a list that is not there is "missing" (each operation says what it returns then).
// The header forms take the header address instead of the id; they act only on a header this
// process mapped (listMap), and treat any other address as a missing list.

#include "CoreSystem/SharedData/ListManagerEntry.h"
#include "CoreSystem/SharedData/ListManagerHeader.h"
#include "CoreSystem/SharedData/ListManagerMappedList.h"

#include <cstdint>
#include <map>
#include <string>

namespace ListManager {

// Lists with a larger id are only for the owner: Open skips them.
constexpr uint32_t kLastOpenedListId = 1019;
constexpr const char* kGlobalLockName = "/ListManager";
constexpr const char* kSnapshotPrefix = "ListDefinition";

// GetRowAddress modes: the index counts from the shared cursor, or from the first row of the
// cursor's page; any other mode is absolute.
constexpr int kRowFromCursor = 1;
constexpr int kRowInCursorPage = 2;

// Search results besides a row index.
constexpr int32_t kSearchNoList = -3;
constexpr int32_t kSearchNoMatch = -4;

using EntryMap = std::map<uint32_t, ListEntry_t>;

// Process state: list id -> the mapped object, and the mapping of "/ListManager"; beside them
// the shape and size of each mapped object, keyed by its header, which bound every row access.
extern std::map<uint32_t, ListHeader_t*> listMap;
extern void* sharedMemory;
extern std::map<const ListHeader_t*, MappedList> mappedLists;

// The object name of a list: "/ListManager" and the 32-bit id in decimal.
std::string ListObjectName(uint32_t listId);

// Maps the lists the owner made (ids up to kLastOpenedListId); true when at least one is mapped,
// and at once when this process has lists already.
bool Open();
// Makes "/ListManager" (its descriptor goes out through the pointer) and one object per list
// definition, restoring each from its backup file in the persistent or volatile folder when the
// backup fits and the snapshot of the list's default data still matches (else it starts empty).
// Each list made gets an entry in the persistent or volatile entries. True when at least one
// list was made.
bool Create(int* descriptor, EntryMap& volatileEntries, const std::string& volatileFolder, EntryMap& persistentEntries,
            const std::string& persistentFolder);
// Writes the default data of the list's definition to the folder's "ListDefinition<id>", the
// snapshot Create compares against. It replaces the file whole (a fresh file, written out,
// synced and renamed), so a snapshot cut short never stands in for the old one. True when
// written.
bool ExportDefinitionData(uint32_t listId, const std::string& folder);

// The list's header and this process's mapping of it; null when the list is missing.
ListHeader_t* FindList(uint32_t listId);
const MappedList* FindMapping(const ListHeader_t* header);

// By list id.
int Lock(uint32_t listId);                       // the lock's result (0, or EOWNERDEAD); -1 when missing
int Unlock(uint32_t listId);                     // the unlock's result; -1 when missing
uint32_t GetRowCount(uint32_t listId);           // 0 when missing
int IsFull(uint32_t listId);                     // row count >= maximum rows, under the lock; 0 when missing
int IsEmpty(uint32_t listId);                    // row count == 0, under the lock; 1 when missing
int Clear(uint32_t listId);                      // cursor and row count to 0, under the lock; always 1
int DeleteRow(uint32_t listId, uint32_t index);  // 1 when a row was deleted, else 0; under the lock
uint16_t NextChangeCount(uint32_t listId);       // the counter before it was advanced; 0 when missing

// The same on a header this process mapped.
int Lock(ListHeader_t* header);
int Unlock(ListHeader_t* header);
uint32_t GetRowCount(ListHeader_t* header);
int IsFull(ListHeader_t* header);
int IsEmpty(ListHeader_t* header);
int Clear(ListHeader_t* header);
int DeleteRow(ListHeader_t* header, uint32_t index);
uint16_t NextChangeCount(ListHeader_t* header);

// The row at the index (absolute, or by mode and page size, see the modes above); null when the
// list is missing or the row is not there. The row's first word is set to its index.
void* GetRowAddress(uint32_t listId, int mode, int32_t index, int32_t pageSize);
// The cell at the byte offset of the row, read by its ProtoBuffer::ListDataType (Integer32 and
// Bool signed 32-bit, Float, Double, Integer16, Integer8; any other type 0.0). A row of a mapped
// list is read only within its width and the row storage (0.0 otherwise); any other address is
// taken as the caller's own row. Null: 0.0.
double GetCellValue(const void* row, int type, uint32_t offset);
// The first row from first on, below end and the row count, whose text at the byte offset (cut
// to maxLength characters and to the row) matches the pattern; '*' stands for any characters.
// kSearchNoList or kSearchNoMatch otherwise. Under the list's lock.
int32_t Search(uint32_t listId, uint32_t first, uint32_t end, uint32_t offset, uint32_t maxLength,
               const std::string& pattern);
// The pattern test Search uses. A pattern made only of '*' matches every text.
bool MatchesPattern(const std::string& text, const std::string& pattern);

// Unmaps every list and "/ListManager" and empties the process state, so that the next Open or
// Create starts again; the objects themselves stay. The device's processes never do this;
// tests use it between cases.
void Release();

}  // namespace ListManager
