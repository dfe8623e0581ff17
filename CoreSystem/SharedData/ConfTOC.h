#pragma once
// Builds a configuration image in memory and writes it as a table-of-contents file:
//
//   0        uint32   type tag of item 0 (normally the ConfigurationRoot)
//   4        uint32   total size: 16 + 4N + the sizes of all items
//   8        uint32   header word 3 of the table (headerWord3())
//   12       uint32   N, the item count
//   16       4N       offset of each item from byte 0 of the file
//   16 + 4N           the items in index order, back to back
//
// Records get in either through a view's createRecord (a new zeroed record) or its addToTOC (a
// copy of a record of a mapped image with everything it refers to, through the view registered
// for each referenced record's tag). Inside the items references are item indices. The table owns
// every item it took (each allocated with new uint8_t[]); it does not own the registered views.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace conf {

class Conf;

class ConfTOC {
public:
    // A registry entry: the view that copies records with this tag. A list of entries ends at
    // the first entry whose view is null.
    struct RegistryEntry {
        uint32_t typeID;
        Conf* view;
    };

    // Room for capacity items; secondValue is kept and not used. For a tag given twice the later
    // view wins. registry may be null.
    ConfTOC(uint32_t capacity, uint32_t secondValue, const RegistryEntry* registry);
    ConfTOC(const ConfTOC&) = delete;
    ConfTOC& operator=(const ConfTOC&) = delete;
    virtual ~ConfTOC();

    // Writes the file to the descriptor, retrying short writes and EINTR. The byte count
    // (totalSize(), INT_MAX for a file larger than that), 0 without writing for an empty table,
    // -1 on any error.
    virtual int write(int fd);
    // The same bytes to a stream's buffer; a short write sets badbit (which throws when the
    // stream's exception mask asks for it). 0.
    int write(std::ostream& out);

    // Appends an item of size bytes allocated with new uint8_t[]; the table owns it only when the
    // result is not -1. -1 for a null item, when the table is full ("ConfTOC::add(): cannot add more than
    // preallocated size" on standard error) or the file would outgrow 32-bit sizes.
    int32_t add(uint8_t* item, uint32_t size);
    // add(view.getRecord(), view.recordSize()); the view's record must come from new uint8_t[].
    int32_t addView(Conf& view);
    // Copies the record at record (inside the mapped image base of size bytes) through the view
    // registered for its tag; the null record's index when no view is registered, the tag cannot
    // be read or the view cannot take the record. A record already being copied further up the
    // chain (a reference cycle) gets that copy's index.
    int32_t addReferenced(const void* base, uint32_t size, const void* record);
    // The index of the table's null record (0xdfc3004f and a record id), added on first use.
    int32_t nullItem();

    // 16 + 4N + the sum of the item sizes: the size of the written file.
    uint32_t totalSize() const;
    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t secondValue() const { return secondValue_; }
    uint32_t headerWord3() const { return headerWord3_; }
    void setHeaderWord3(uint32_t value) { headerWord3_ = value; }
    // Item index's bytes and size; null / 0 for an index at or above the count.
    const uint8_t* itemData(uint32_t index) const;
    uint32_t itemSize(uint32_t index) const;

    // The record id the next record gets, and moving the counter on (createRecord does so only
    // once the table took the record).
    uint32_t nextRecordId() const { return nextRecordId_; }
    void advanceRecordId() { ++nextRecordId_; }

    // Word 0 the tag of item 0, word 3 the count, from word 4 on the item addresses: what a view
    // attaches to (Conf::attachTable) so that item() returns the addresses.
    const uintptr_t* memoryHeader() const { return header_.get(); }

    // A record addToTOC has copied whose reference fields are still to be followed: its source,
    // its copy's index, the image it came from, and which reference fields of the copy come next.
    struct PendingCopy {
        const void* source;
        int32_t index;
        const uint8_t* base;
        uint32_t limit;
        uint8_t* copy;
        const uint32_t* fields;
        uint32_t fieldCount;
        uint32_t next;
    };
    // The work list of addToTOC (used by Conf): the chain of records being copied, outermost
    // first. A copy made while another runs only joins the list; the outermost copy follows the
    // references of the last record on it until the list is empty, so the depth of an image's
    // reference chains costs no stack. A reference back to a record on the chain (a cycle) ends
    // at that record's copy.
    bool copying() const { return !copyChain_.empty(); }
    void enterCopy(const PendingCopy& copy);
    PendingCopy& lastCopy() { return copyChain_.back(); }
    void leaveCopy();
    // Forgets the whole chain (a copy that ended by an exception).
    void abandonCopies();
    // The copy's index of a source record on the chain, or -1.
    int32_t copyOnChain(const void* source) const;

    static constexpr uint32_t kNullRecordTag = 0xdfc3004fu;
    static constexpr uint32_t kFirstRecordId = 50000;

private:
    Conf* findView(uint32_t typeID);
    // The file's header and offset table.
    std::vector<uint8_t> fileHead() const;

    uint32_t count_ = 0;
    uint32_t headerWord3_ = 0;
    std::unique_ptr<uintptr_t[]> header_;  // capacity + 4 full-width words
    std::unique_ptr<uint32_t[]> sizes_;    // capacity words
    uint32_t capacity_;
    uint32_t secondValue_;
    std::map<uint32_t, Conf*> registry_;
    const std::pair<const uint32_t, Conf*>* lastFound_ = nullptr;
    int32_t nullItem_ = -1;
    uint32_t nextRecordId_ = kFirstRecordId;
    uint64_t itemBytes_ = 0;  // sum of the item sizes
    std::vector<PendingCopy> copyChain_;
    std::unordered_map<const void*, int32_t> onChain_;  // source -> index of the records on copyChain_
};

}  // namespace conf
