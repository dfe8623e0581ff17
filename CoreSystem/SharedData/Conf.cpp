#include "CoreSystem/SharedData/Conf.h"

#include "CoreSystem/SharedData/ConfTOC.h"
#include "platform/LittleEndian.h"

#include <cstring>
#include <memory>

namespace conf {

namespace {

// Offsets of the mapped image's root record and of a table of contents' count and offsets.
constexpr uint32_t kRootOffset = 16;
constexpr uint32_t kTOCCountOffset = 12;
constexpr uint32_t kTOCOffsetsOffset = 16;
// Words of a builder's in-memory header: count at word 3, item addresses from word 4 on.
constexpr uint32_t kMemoryCountWord = 3;
constexpr uint32_t kMemoryItemsWord = 4;

uint32_t Read32(const uint8_t* p) { return Platform::LittleEndian::Read32(p); }

}  // namespace

Conf::Conf(uint32_t recordSize) : recordSize_(recordSize) {}

Conf::Conf(uint32_t recordSize, const void* base, uint32_t size, void* record) : recordSize_(recordSize)
{
    setBase(base, size);
    storeRecord(record);
}

Conf::~Conf() = default;

int32_t Conf::addToTOC(ConfTOC&) { return 0; }

int32_t Conf::reservedQuery() { return 0; }

void Conf::setBase(const void* base, uint32_t size)
{
    base_ = static_cast<const uint8_t*>(base);
    limit_ = base_ != nullptr ? size : 0;
}

void Conf::attachTable(const uintptr_t* header)
{
    base_ = nullptr;
    limit_ = 0;
    tocCount_ = header != nullptr ? header + kMemoryCountWord : nullptr;
    tocOffsets_ = header != nullptr ? header + kMemoryItemsWord : nullptr;
}

void Conf::unbind()
{
    base_ = nullptr;
    limit_ = 0;
    tocCount_ = nullptr;
    tocOffsets_ = nullptr;
    record_ = nullptr;
}

const uint8_t* Conf::span(uint32_t offset, uint64_t length) const
{
    if (base_ == nullptr || offset % 4 != 0 || static_cast<uint64_t>(offset) + length > limit_) {
        return nullptr;
    }
    return base_ + offset;
}

void* Conf::findRoot(const void* image, uint32_t size, uint32_t tag)
{
    tocCount_ = nullptr;
    tocOffsets_ = nullptr;
    setBase(image, size);
    const uint8_t* root = span(kRootOffset, recordSize_);
    if (root == nullptr || Read32(root) != tag) {
        return nullptr;
    }
    return const_cast<uint8_t*>(root);
}

void* Conf::findTOCRoot(const void* image, uint32_t size, uint32_t tag)
{
    tocCount_ = nullptr;
    tocOffsets_ = nullptr;
    setBase(image, size);
    const uint8_t* countWord = span(kTOCCountOffset, 4);
    if (countWord == nullptr) {
        return nullptr;
    }
    uint64_t rootOffset = kTOCOffsetsOffset + 4 * static_cast<uint64_t>(Read32(countWord));
    if (rootOffset > limit_) {
        return nullptr;
    }
    const uint8_t* root = span(static_cast<uint32_t>(rootOffset), recordSize_);
    if (root == nullptr) {
        return nullptr;
    }
    tocCount_ = countWord;
    tocOffsets_ = base_ + kTOCOffsetsOffset;
    if (Read32(root) != tag) {
        return nullptr;
    }
    return const_cast<uint8_t*>(root);
}

void* Conf::resolve(uint32_t reference) const { return const_cast<uint8_t*>(span(reference, recordSize_)); }

void* Conf::listData(uint32_t reference) const
{
    const uint8_t* header = span(reference, 8);
    if (header == nullptr) {
        return nullptr;
    }
    uint32_t length = Read32(header + 4);
    if (length >= 0x80000000u || span(reference, 8 + static_cast<uint64_t>(length)) == nullptr) {
        return nullptr;
    }
    return const_cast<uint8_t*>(header + 8);
}

uint32_t Conf::listCount(uint32_t reference) const
{
    const uint8_t* data = static_cast<const uint8_t*>(listData(reference));
    return data != nullptr ? Read32(data - 4) / 4 : 0;
}

void* Conf::listMember(uint32_t reference, uint32_t index) const
{
    if (index >= listCount(reference)) {
        return nullptr;
    }
    const uint8_t* data = static_cast<const uint8_t*>(listData(reference));
    return resolve(Read32(data + 4 * static_cast<uint64_t>(index)));
}

void* Conf::item(uint32_t index) const
{
    if (tocCount_ == nullptr) {
        return nullptr;
    }
    if (base_ == nullptr) {
        // A builder's in-memory header: full-width words holding the items' addresses.
        const uintptr_t* count = static_cast<const uintptr_t*>(tocCount_);
        if (index >= *count) {
            return nullptr;
        }
        return reinterpret_cast<void*>(static_cast<const uintptr_t*>(tocOffsets_)[index]);
    }
    if (index >= Read32(static_cast<const uint8_t*>(tocCount_))) {
        return nullptr;
    }
    // findTOCRoot made sure the whole offset table lies inside the file.
    uint32_t offset = Read32(static_cast<const uint8_t*>(tocOffsets_) + 4 * static_cast<uint64_t>(index));
    return const_cast<uint8_t*>(span(offset, 4));
}

uint32_t Conf::typeTag() const { return readWord(0, 0); }

uint32_t Conf::recordId() const { return readWord(4, 0); }

uint32_t Conf::field(uint32_t offset) const
{
    if (offset % 4 != 0 || static_cast<uint64_t>(offset) + 4 > recordSize_) {
        return 0;
    }
    return readWord(offset, 0);
}

void Conf::setField(uint32_t offset, uint32_t value)
{
    if (offset % 4 != 0 || static_cast<uint64_t>(offset) + 4 > recordSize_) {
        return;
    }
    writeWord(offset, value);
}

bool Conf::bindRoot(const void* image, uint32_t size, uint32_t tag)
{
    record_ = static_cast<uint8_t*>(findRoot(image, size, tag));
    return record_ != nullptr;
}

bool Conf::bindTOCRoot(const void* image, uint32_t size, uint32_t tag)
{
    record_ = static_cast<uint8_t*>(findTOCRoot(image, size, tag));
    return record_ != nullptr;
}

void Conf::storeRecord(void* record)
{
    uint8_t* bytes = static_cast<uint8_t*>(record);
    if (base_ != nullptr && bytes != nullptr) {
        // Compared as addresses: a pointer from elsewhere must not be subtracted from base_.
        uintptr_t address = reinterpret_cast<uintptr_t>(bytes);
        uintptr_t start = reinterpret_cast<uintptr_t>(base_);
        if (address < start || address - start > limit_ ||
            span(static_cast<uint32_t>(address - start), recordSize_) == nullptr) {
            bytes = nullptr;
        }
    }
    record_ = bytes;
}

int32_t Conf::makeRecord(ConfTOC& toc, uint32_t tag, uint32_t size, bool withId, uint32_t word1)
{
    std::unique_ptr<uint8_t[]> record(new uint8_t[size]());
    Platform::LittleEndian::Write32(record.get(), tag);
    Platform::LittleEndian::Write32(record.get() + 4, withId ? toc.nextRecordId() : word1);
    int32_t index = toc.add(record.get(), size);
    if (index < 0) {
        unbind();
        return -1;
    }
    if (withId) {
        toc.advanceRecordId();
    }
    attachTable(toc.memoryHeader());
    record_ = record.release();
    return index;
}

int32_t Conf::copyToTOC(ConfTOC& toc, uint32_t copySize, const uint32_t* referenceFields, uint32_t fieldCount)
{
    if (record_ == nullptr) {
        return -1;
    }
    // The source image; the view itself may be re-pointed while the referenced records are copied
    // (the registered view of a class copies every record of it), so it is put back at the end.
    const uint8_t* base = base_;
    uint32_t limit = limit_;
    const void* tocCount = tocCount_;
    const void* tocOffsets = tocOffsets_;
    uint8_t* source = record_;
    if (base != nullptr &&
        span(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source) - reinterpret_cast<uintptr_t>(base)),
             copySize) == nullptr) {
        return toc.nullItem();
    }

    std::unique_ptr<uint8_t[]> copy(new uint8_t[copySize]);
    std::memcpy(copy.get(), source, copySize);
    uint8_t* copied = copy.get();
    int32_t index = toc.add(copied, copySize);
    if (index < 0) {
        return -1;
    }
    copy.release();

    // A record met while another copy runs joins that copy's work list, which follows its
    // references in turn; only the outermost copy runs the loop.
    const bool outermost = !toc.copying();
    toc.enterCopy({source, index, base, limit, copied, referenceFields, fieldCount, 0});
    if (!outermost) {
        return index;
    }
    // Depth first, the fields of a record in order and each one's records before the next field:
    // the items come in the order of a copy that calls itself for every reference.
    struct Abandon {
        ConfTOC& toc;
        ~Abandon() { toc.abandonCopies(); }
    } abandon{toc};
    while (toc.copying()) {
        ConfTOC::PendingCopy& last = toc.lastCopy();
        if (last.next == last.fieldCount) {
            toc.leaveCopy();
            continue;
        }
        // The entry goes when the list grows: what the copy below needs is taken out first.
        uint8_t* field = last.copy + last.fields[last.next++];
        const uint8_t* from = last.base;
        uint32_t size = last.limit;
        uint32_t reference = Read32(field);
        if (reference == kNoReference) {
            continue;
        }
        // The referenced record's tag must be readable before the table looks its view up.
        int32_t target = -1;
        if (from != nullptr && reference % 4 == 0 && static_cast<uint64_t>(reference) + 4 <= size) {
            target = toc.addReferenced(from, size, from + reference);
        } else {
            target = toc.nullItem();
        }
        Platform::LittleEndian::Write32(field, static_cast<uint32_t>(target));
    }

    base_ = base;
    limit_ = limit;
    tocCount_ = tocCount;
    tocOffsets_ = tocOffsets;
    record_ = source;
    return index;
}

uint32_t Conf::readWord(uint32_t offset, uint32_t fallback) const
{
    return record_ != nullptr ? Read32(record_ + offset) : fallback;
}

void Conf::writeWord(uint32_t offset, uint32_t value)
{
    if (record_ != nullptr) {
        Platform::LittleEndian::Write32(record_ + offset, value);
    }
}

}  // namespace conf
