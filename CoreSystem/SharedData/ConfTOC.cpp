/*
 * Builds a table-of-contents file in memory and writes it out. Accepted items are byte arrays the
 * table then owns; header_ holds their addresses from word 4 on and the count in word 3, the
 * layout Conf views attach to, while sizes_ keeps their lengths. Referenced records are copied
 * through views registered by type tag, with the copy chain stopping cycles, and write() emits a
 * 16-byte header, one offset per item and the items back to back.
 */
#include "CoreSystem/SharedData/ConfTOC.h"

#include "CoreSystem/SharedData/Conf.h"
#include "platform/Devices.h"
#include "platform/LittleEndian.h"

#include <climits>
#include <cstdio>
#include <ostream>
#include <unistd.h>

namespace conf {

namespace {

constexpr uint32_t kFileHeaderSize = 16;
constexpr uint32_t kMemoryCountWord = 3;
constexpr uint32_t kMemoryItemsWord = 4;

// Writes all of data, again after a short write or an interrupted call; false on any error.
bool WriteAll(int fd, const uint8_t* data, size_t length) { return Platform::WriteAll(fd, data, length) == length; }

// Goes straight to the stream buffer, so the stream's state is neither checked nor set here; no
// buffer or a short count is a failure.
bool WriteAll(std::ostream& out, const uint8_t* data, size_t length)
{
    std::streambuf* buffer = out.rdbuf();
    return buffer != nullptr &&
           buffer->sputn(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length)) ==
               static_cast<std::streamsize>(length);
}

}  // namespace

// Both arrays start zeroed. The registry ends at the first entry with a null view, and a null
// registry adds none; a repeated type tag keeps the last view.
ConfTOC::ConfTOC(uint32_t capacity, uint32_t secondValue, const RegistryEntry* registry)
    : header_(new uintptr_t[static_cast<size_t>(capacity) + kMemoryItemsWord]()),
      sizes_(new uint32_t[capacity]()),
      capacity_(capacity),
      secondValue_(secondValue)
{
    for (const RegistryEntry* entry = registry; entry != nullptr && entry->view != nullptr; ++entry) {
        registry_[entry->typeID] = entry->view;
    }
}

ConfTOC::~ConfTOC()
{
    for (uint32_t i = 0; i < count_; ++i) {
        // Items are freed as uint8_t arrays, so add() must only get memory from new uint8_t[]; the
        // registered views are not freed.
        delete[] reinterpret_cast<uint8_t*>(header_[kMemoryItemsWord + i]);
    }
}

// Refuses a null item, a full table or a file past 32 bits; on -1 nothing is stored and the caller
// still owns item. A first item of 36 bytes needs 16 + 4 + 36 = 56 file bytes.
int32_t ConfTOC::add(uint8_t* item, uint32_t size)
{
    if (item == nullptr) {
        return -1;
    }
    if (count_ >= capacity_) {
        std::fputs("ConfTOC::add(): cannot add more than preallocated size\n", stderr);
        std::fflush(stderr);
        return -1;
    }
    // The file's total size is a 32-bit word.
    if (kFileHeaderSize + 4 * (static_cast<uint64_t>(count_) + 1) + itemBytes_ + size > 0xFFFFFFFFu) {
        return -1;
    }
    header_[kMemoryItemsWord + count_] = reinterpret_cast<uintptr_t>(item);
    sizes_[count_] = size;
    if (count_ == 0) {
        // The first item's tag becomes word 0 of the file header.
        header_[0] = Platform::LittleEndian::Read32(item);
    }
    itemBytes_ += size;
    ++count_;
    header_[kMemoryCountWord] = count_;
    return static_cast<int32_t>(count_ - 1);
}

int32_t ConfTOC::addView(Conf& view) { return add(static_cast<uint8_t*>(view.getRecord()), view.recordSize()); }

Conf* ConfTOC::findView(uint32_t typeID)
{
    // A one-entry cache of the last hit; a miss leaves it as it was.
    if (lastFound_ != nullptr && lastFound_->first == typeID) {
        return lastFound_->second;
    }
    auto found = registry_.find(typeID);
    if (found == registry_.end()) {
        return nullptr;
    }
    lastFound_ = &*found;
    return found->second;
}

int32_t ConfTOC::addReferenced(const void* base, uint32_t size, const void* record)
{
    // A record already being copied further up the chain yields that copy's index, so a reference
    // cycle ends instead of copying forever.
    int32_t ancestor = copyOnChain(record);
    if (ancestor >= 0) {
        return ancestor;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    uintptr_t start = reinterpret_cast<uintptr_t>(base);
    uintptr_t address = reinterpret_cast<uintptr_t>(bytes);
    // At least 4 bytes must remain from the record to the image's end for its tag: in a 100-byte
    // image offset 96 passes and 97 fails.
    if (base == nullptr || address < start || address - start > size || size - (address - start) < 4) {
        return nullItem();
    }
    Conf* view = findView(Platform::LittleEndian::Read32(bytes));
    if (view == nullptr) {
        return nullItem();
    }
    // The shared view is re-pointed here, which is why copyToTOC saves and restores its own state.
    view->setBase(base, size);
    view->setRecord(const_cast<void*>(record));
    if (view->getRecord() == nullptr) {
        return nullItem();
    }
    return view->addToTOC(*this);
}

// Made once and reused; it takes a record id only when added, and after a failure the next call
// tries again.
int32_t ConfTOC::nullItem()
{
    if (nullItem_ != -1) {
        return nullItem_;
    }
    uint8_t* record = new uint8_t[8];
    Platform::LittleEndian::Write32(record, kNullRecordTag);
    Platform::LittleEndian::Write32(record + 4, nextRecordId_);
    nullItem_ = add(record, 8);
    if (nullItem_ < 0) {
        delete[] record;
    } else {
        advanceRecordId();
    }
    return nullItem_;
}

uint32_t ConfTOC::totalSize() const
{
    // Items of 36 and 12 bytes give 16 + 8 + 48 = 72; add() keeps this within 32 bits.
    return static_cast<uint32_t>(kFileHeaderSize + 4 * static_cast<uint64_t>(count_) + itemBytes_);
}

const uint8_t* ConfTOC::itemData(uint32_t index) const
{
    return index < count_ ? reinterpret_cast<const uint8_t*>(header_[kMemoryItemsWord + index]) : nullptr;
}

uint32_t ConfTOC::itemSize(uint32_t index) const { return index < count_ ? sizes_[index] : 0; }

void ConfTOC::enterCopy(const PendingCopy& copy)
{
    copyChain_.push_back(copy);
    // emplace keeps an existing entry, so a source entered twice stays mapped to its first, outer
    // copy.
    onChain_.emplace(copy.source, copy.index);
}

void ConfTOC::leaveCopy()
{
    if (copyChain_.empty()) {
        return;
    }
    auto found = onChain_.find(copyChain_.back().source);
    // Only the popped copy's own mapping is erased, leaving an outer copy of the same source in
    // place.
    if (found != onChain_.end() && found->second == copyChain_.back().index) {
        onChain_.erase(found);
    }
    copyChain_.pop_back();
}

void ConfTOC::abandonCopies()
{
    copyChain_.clear();
    onChain_.clear();
}

int32_t ConfTOC::copyOnChain(const void* source) const
{
    auto found = onChain_.find(source);
    return found != onChain_.end() ? found->second : -1;
}

std::vector<uint8_t> ConfTOC::fileHead() const
{
    std::vector<uint8_t> head(kFileHeaderSize + 4 * static_cast<size_t>(count_));
    Platform::LittleEndian::Write32(head.data(), static_cast<uint32_t>(header_[0]));
    Platform::LittleEndian::Write32(head.data() + 4, totalSize());
    Platform::LittleEndian::Write32(head.data() + 8, headerWord3_);
    Platform::LittleEndian::Write32(head.data() + 12, count_);
    // Offsets start right after the offset table: with items of 36 and 12 bytes they are 24 and
    // 60.
    uint32_t offset = static_cast<uint32_t>(head.size());
    for (uint32_t i = 0; i < count_; ++i) {
        Platform::LittleEndian::Write32(head.data() + kFileHeaderSize + 4 * i, offset);
        offset += sizes_[i];
    }
    return head;
}

int ConfTOC::write(int fd)
{
    if (count_ == 0) {
        return 0;
    }
    std::vector<uint8_t> head = fileHead();
    if (!WriteAll(fd, head.data(), head.size())) {
        return -1;
    }
    for (uint32_t i = 0; i < count_; ++i) {
        if (!WriteAll(fd, itemData(i), sizes_[i])) {
            return -1;
        }
    }
    // A file past 2 GiB is no failure: its byte count does not fit the result, which then stops
    // at the largest int.
    uint32_t total = totalSize();
    return total > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(total);
}

int ConfTOC::write(std::ostream& out)
{
    if (count_ == 0) {
        return 0;
    }
    std::vector<uint8_t> head = fileHead();
    bool complete = WriteAll(out, head.data(), head.size());
    for (uint32_t i = 0; complete && i < count_; ++i) {
        complete = WriteAll(out, itemData(i), sizes_[i]);
    }
    if (!complete) {
        out.setstate(std::ios_base::badbit);
    }
    // The result is always 0; failure shows only as badbit, and writing stops at the first short
    // write.
    return 0;
}

}  // namespace conf
