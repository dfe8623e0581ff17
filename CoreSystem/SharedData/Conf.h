#pragma once
// Typed, non-owning views onto the records of the binary configuration image.
//
// The image is a set of typed records (every one starts with a 32-bit type tag and a 32-bit
// record id or length) that refer to each other through 32-bit references; -1 designates nothing.
// It exists in two forms: the mapped image every process reads (root record at byte 16,
// references are byte offsets from byte 0) and the table-of-contents file that ConfTOC writes
// (count at byte 12, item offsets at byte 16, references are item indices).
//
// A view holds the image base, the image's size and a pointer to one record. The image is input
// from outside, so every reference, length and index is checked against the image's size before
// a byte of it is read: span() is the one place that check is made. A view with a null base is
// unbounded: it looks at a builder's records in memory (ConfTOC), which are ours and trusted.
//
// All words are 32-bit little-endian; records and lists start on 4-byte boundaries. Views are
// small value objects: nothing here allocates (but the building operations) or takes a lock.

#include <cstdint>

namespace conf {

class ConfTOC;

// A reference (or count) word that designates nothing.
constexpr uint32_t kNoReference = 0xFFFFFFFFu;

class Conf {
public:
    explicit Conf(uint32_t recordSize);
    // A view of base (size bytes) onto record, without a tag check; a record that does not lie
    // wholly inside the image leaves the view unbound (see setRecord).
    Conf(uint32_t recordSize, const void* base, uint32_t size, void* record);
    Conf(const Conf&) = default;
    Conf& operator=(const Conf&) = default;

    // The virtual operations, in this order.
    virtual ~Conf();
    // Binds to the root record of a mapped image (byte 16) when its tag is the class's; false and
    // unbound otherwise (also for an image too small to hold the root).
    virtual bool bind(const void* image, uint32_t size) = 0;
    // Points the view at a record found through resolve(), listMember() or item(). A bounded view
    // refuses (stores null) a record that would not lie wholly inside its image; an unbounded view
    // stores the pointer as it is.
    virtual void setRecord(void* record) = 0;
    // Copies the bound record, and the records its reference fields designate, into toc; returns
    // the copy's item index, or -1. The base class copies nothing and returns 0.
    virtual int32_t addToTOC(ConfTOC& toc);
    // No class answers it: 0.
    virtual int32_t reservedQuery();
    virtual void* getRecord() const = 0;
    // Every record class but ListObject adds bindFromTOC(image, size) (through ConfRecord): binds
    // to the root record of a table-of-contents file (the item behind the N offsets).

    // Sets the image base and its size; the record pointer stays as it is. Base null: unbounded.
    void setBase(const void* base, uint32_t size);
    // Attaches the view to a builder's in-memory table header (ConfTOC::memoryHeader()): base null,
    // count at word 3, item addresses from word 4 on (full-width words).
    void attachTable(const uintptr_t* header);

    // The root record of a mapped image (image + 16) when its first word is tag; else null. Sets
    // base and size.
    void* findRoot(const void* image, uint32_t size, uint32_t tag);
    // The root record of a table-of-contents file (image + 16 + 4N) when 16 + 4N + record size
    // fits in size and its first word is tag; else null. Attaches the view to the file's table.
    void* findTOCRoot(const void* image, uint32_t size, uint32_t tag);

    // The record at a byte offset of the mapped image, when this view's record size fits there
    // (this view is the one of the target class); else null (also for -1).
    void* resolve(uint32_t reference) const;
    // The data of the list at reference when its 8-byte header and all its data lie inside the
    // image; else null (also for -1 and a negative length).
    void* listData(uint32_t reference) const;
    // Elements of the reference list at reference (length / 4); 0 for -1, a negative length or a
    // list that does not lie inside the image.
    uint32_t listCount(uint32_t reference) const;
    // Element i of the reference list at reference, resolved for this view's record size; null
    // unless i < listCount(reference) and the element resolves.
    void* listMember(uint32_t reference, uint32_t index) const;
    // Item index of the attached table: null unless index < N; in a file the item's offset must
    // leave its first word inside the file. For an in-memory table the item's address.
    void* item(uint32_t index) const;

    // base + offset when offset is a multiple of 4 and offset + length <= the image's size;
    // else null (also for an unbounded view). The only check of reads from the image.
    const uint8_t* span(uint32_t offset, uint64_t length) const;

    // The common words of every record: type tag and record id (for lists the data length).
    // An unbound view reads 0.
    uint32_t typeTag() const;
    uint32_t recordId() const;
    // Any word of the bound record by byte offset, for the fields nobody interprets: 0 when
    // unbound or when offset + 4 exceeds the record size. setField writes nothing then.
    uint32_t field(uint32_t offset) const;
    void setField(uint32_t offset, uint32_t value);

    uint32_t recordSize() const { return recordSize_; }
    const void* base() const { return base_; }
    uint32_t limit() const { return limit_; }
    bool isBound() const { return record_ != nullptr; }
    // Forgets record, base and table: the view is unbound.
    void unbind();

protected:
    // The shared parts of the overrides in the record classes.
    bool bindRoot(const void* image, uint32_t size, uint32_t tag);
    bool bindTOCRoot(const void* image, uint32_t size, uint32_t tag);
    void storeRecord(void* record);
    // A new zeroed record of size bytes: word 0 tag, word 1 the table's next record id when withId
    // (else 0); the view is attached to the table and bound to the record. Item index, or -1 when
    // the table refused it (then the view is unbound and the id counter unchanged).
    int32_t makeRecord(ConfTOC& toc, uint32_t tag, uint32_t size, bool withId, uint32_t word1 = 0);
    // addToTOC for a record of copySize bytes whose reference fields sit at the given byte offsets
    // (an array that outlives the copy: the records it refers to may be copied later, from the
    // work list of the outermost copy, ConfTOC::copying()).
    int32_t copyToTOC(ConfTOC& toc, uint32_t copySize, const uint32_t* referenceFields, uint32_t fieldCount);

    // Word of the bound record; fallback when unbound. Offsets are the class's own fields.
    uint32_t readWord(uint32_t offset, uint32_t fallback) const;
    void writeWord(uint32_t offset, uint32_t value);
    uint8_t* recordBytes() const { return record_; }
    // Reading a reference field: -1 when unbound.
    uint32_t referenceField(uint32_t offset) const { return readWord(offset, kNoReference); }
    // Reading a value field: 0 when unbound.
    uint32_t valueField(uint32_t offset) const { return readWord(offset, 0); }

private:
    uint32_t recordSize_;
    const uint8_t* base_ = nullptr;
    const void* tocCount_ = nullptr;    // uint32_t in a file, uintptr_t in an in-memory header
    const void* tocOffsets_ = nullptr;  // uint32_t offsets in a file, uintptr_t addresses in memory
    uint8_t* record_ = nullptr;
    uint32_t limit_ = 0;  // size of the image at base_ (0 when unbounded)
};

// The base of every view onto a fixed-size record (all but ListObject): Tag is the record's type
// tag, Size its size in bytes. It gives each view the same binding: bind() to the root of a mapped
// image, bindFromTOC() to the root of a table-of-contents file, setRecord() to a record found
// through a reference. A view adds its addToTOC (which fields are references), createRecord and
// its fields.
template <uint32_t Tag, uint32_t Size>
class ConfRecord : public Conf {
public:
    static constexpr uint32_t typeID = Tag;
    static constexpr uint32_t kRecordSize = Size;

    ConfRecord() : Conf(Size) {}
    ConfRecord(const void* base, uint32_t size, void* record) : Conf(Size, base, size, record) {}

    bool bind(const void* image, uint32_t size) override { return bindRoot(image, size, Tag); }
    void setRecord(void* record) override { storeRecord(record); }
    void* getRecord() const override { return recordBytes(); }
    virtual bool bindFromTOC(const void* image, uint32_t size) { return bindTOCRoot(image, size, Tag); }
};

}  // namespace conf
