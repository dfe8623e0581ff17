// The list operations by header and by id: locking, counts, clearing and deleting rows.

#include "CoreSystem/SharedData/ListManager.h"

namespace ListManager {

namespace {

// Holds a list's lock for one operation.
class ListLock {
public:
    // header must be non-null; each caller checks FindMapping first.
    explicit ListLock(ListHeader_t* header) : header_(header) { Platform::SharedMutexLock(header_->mutex); }
    ~ListLock() { Platform::SharedMutexUnlock(header_->mutex); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    ListHeader_t* header_;
};

// Returns the counter's value before the increment; it wraps at 65536.
uint16_t AdvanceChangeCounter(ListHeader_t* header)
{
    return __atomic_fetch_add(&header->changeCounter, static_cast<uint16_t>(1), __ATOMIC_SEQ_CST);
}

}  // namespace

int Lock(ListHeader_t* header)
{
    // A null or unregistered header gets -1 without touching memory; otherwise the platform lock's
    // result is passed on.
    return FindMapping(header) == nullptr ? -1 : Platform::SharedMutexLock(header->mutex);
}

int Unlock(ListHeader_t* header)
{
    return FindMapping(header) == nullptr ? -1 : Platform::SharedMutexUnlock(header->mutex);
}

uint32_t GetRowCount(ListHeader_t* header)
{
    const MappedList* list = FindMapping(header);
    return list == nullptr ? 0 : list->RowCount();
}

int IsFull(ListHeader_t* header)
{
    const MappedList* list = FindMapping(header);
    if (list == nullptr) {
        return 0;
    }
    ListLock lock(header);
    // The count is read under the lock and compared with the capacity this process mapped.
    return header->rowCount >= list->maxRows() ? 1 : 0;
}

int IsEmpty(ListHeader_t* header)
{
    if (FindMapping(header) == nullptr) {
        // A missing list counts as empty.
        return 1;
    }
    ListLock lock(header);
    return header->rowCount == 0 ? 1 : 0;
}

int Clear(ListHeader_t* header)
{
    if (FindMapping(header) == nullptr) {
        // Clearing a missing list still reports success.
        return 1;
    }
    ListLock lock(header);
    header->cursor = 0;
    // The release store pairs with RowCount's acquire load for readers that skip the lock.
    __atomic_store_n(&header->rowCount, 0u, __ATOMIC_RELEASE);
    AdvanceChangeCounter(header);
    return 1;
}

int DeleteRow(ListHeader_t* header, uint32_t index)
{
    const MappedList* list = FindMapping(header);
    if (list == nullptr) {
        return 0;
    }
    ListLock lock(header);
    const uint32_t count = header->rowCount;
    const uint32_t capacity = list->maxRows();
    if (index >= count || index >= capacity) {
        return 0;
    }
    // The deleted row's storage becomes the spare row at the end; no row moves.
    uint32_t* offsets = ListOffsets(header);
    const uint32_t kept = offsets[index];
    // Offsets shift down over the whole capacity, not just the rows in use. For example, with
    // capacity 4, offsets A B C D and index 1 deleted, the result is A C D B.
    for (uint32_t i = index; i + 1 < capacity; ++i) {
        offsets[i] = offsets[i + 1];
    }
    offsets[capacity - 1] = kept;
    __atomic_store_n(&header->rowCount, count - 1, __ATOMIC_RELEASE);
    AdvanceChangeCounter(header);
    // A cursor after the deleted row steps back to keep its row, and a cursor on it moves to the
    // row before. Cursor 0 stays, and an emptied list resets it.
    if (count - 1 == 0) {
        header->cursor = 0;
    } else if (header->cursor != 0 && index <= header->cursor) {
        header->cursor -= 1;
    }
    return 1;
}

uint16_t NextChangeCount(ListHeader_t* header)
{
    // Returns the value before the increment, or 0 for a missing list.
    return FindMapping(header) == nullptr ? 0 : AdvanceChangeCounter(header);
}

// The id forms resolve the header once and defer to the header forms, so an unknown id behaves
// like an unregistered header.
int Lock(uint32_t listId) { return Lock(FindList(listId)); }

int Unlock(uint32_t listId) { return Unlock(FindList(listId)); }

uint32_t GetRowCount(uint32_t listId) { return GetRowCount(FindList(listId)); }

int IsFull(uint32_t listId) { return IsFull(FindList(listId)); }

int IsEmpty(uint32_t listId) { return IsEmpty(FindList(listId)); }

int Clear(uint32_t listId) { return Clear(FindList(listId)); }

int DeleteRow(uint32_t listId, uint32_t index) { return DeleteRow(FindList(listId), index); }

uint16_t NextChangeCount(uint32_t listId) { return NextChangeCount(FindList(listId)); }

}  // namespace ListManager
