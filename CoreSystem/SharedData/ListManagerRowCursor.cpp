/*
 * Implements a cursor whose position and change counter live either in a list header or in words
 * inside the object itself; Attach picks which once. Every move reads the row count through
 * GetRowCount, so a cursor whose header is not a registered mapping sees zero rows and stays put.
 * Only moves that change the cursor bump the counter.
 */
#include "CoreSystem/SharedData/ListManagerRowCursor.h"
#include "CoreSystem/SharedData/ListManager.h"

namespace ListManager {

namespace {

// Private cursor of an object built for a missing list; SetCursor and the moves never change it,
// since they act only with a header.
constexpr uint32_t kNoListCursor = 0xFFFFFFFFu;

}  // namespace

RowCursor::RowCursor() : header_(nullptr), cursor_(nullptr), privateCursor_(0), counter_(nullptr), privateCounter_(0) {}

RowCursor::RowCursor(uint32_t listId, bool shared) : RowCursor() { Attach(listId, shared); }

RowCursor::RowCursor(uint32_t listId, bool shared, bool& exists) : RowCursor()
{
    Attach(listId, shared);
    exists = header_ != nullptr;
}

RowCursor::RowCursor(const RowCursor& other) : RowCursor() { *this = other; }

RowCursor& RowCursor::operator=(const RowCursor& other)
{
    header_ = other.header_;
    privateCursor_ = other.privateCursor_;
    privateCounter_ = other.privateCounter_;
    // Pointers into other's own words are redirected to this object's copies, while pointers into
    // a shared header stay shared.
    cursor_ = other.cursor_ == &other.privateCursor_ ? &privateCursor_ : other.cursor_;
    counter_ = other.counter_ == &other.privateCounter_ ? &privateCounter_ : other.counter_;
    return *this;
}

void RowCursor::Attach(uint32_t listId, bool shared)
{
    header_ = FindList(listId);
    if (header_ != nullptr && shared) {
        cursor_ = &header_->cursor;
        counter_ = &header_->changeCounter;
        return;
    }
    privateCursor_ = header_ == nullptr ? kNoListCursor : 0;
    cursor_ = &privateCursor_;
    counter_ = &privateCounter_;
}

uint32_t RowCursor::RowCount() const { return GetRowCount(header_); }

void RowCursor::AdvanceCounter() { __atomic_fetch_add(counter_, static_cast<uint16_t>(1), __ATOMIC_SEQ_CST); }

uint32_t RowCursor::GetCursor() const { return cursor_ == nullptr ? 0 : *cursor_; }

uint16_t RowCursor::GetChangeCount() const
{
    return counter_ == nullptr ? 0 : __atomic_load_n(counter_, __ATOMIC_SEQ_CST);
}

uint32_t RowCursor::SetCursor(uint32_t index)
{
    if (header_ != nullptr && index < RowCount()) {
        *cursor_ = index;
    }
    return GetCursor();
}

uint32_t RowCursor::First() { return SetCursor(0); }

// With zero rows, RowCount() - 1 wraps to 0xFFFFFFFF, which SetCursor rejects, so the cursor
// stays.
uint32_t RowCursor::Last() { return SetCursor(RowCount() - 1); }

uint32_t RowCursor::Next(bool wrap)
{
    const uint32_t count = RowCount();
    if (header_ == nullptr || count == 0) {
        return GetCursor();
    }
    // The counter moves only with the cursor: decided first, then advanced once.
    const uint32_t cursor = *cursor_;
    if (cursor + 1 < count) {
        *cursor_ = cursor + 1;
    } else if (wrap) {
        *cursor_ = 0;
    } else {
        return cursor;
    }
    AdvanceCounter();
    return *cursor_;
}

uint32_t RowCursor::Previous(bool wrap)
{
    const uint32_t count = RowCount();
    if (header_ == nullptr || count == 0) {
        return GetCursor();
    }
    const uint32_t cursor = *cursor_;
    // Unsigned wrap: cursor 0 minus 1 gives 0xFFFFFFFF, which is never below count, so the start
    // takes the wrap branch. With count 5, cursor 3 moves to 2.
    if (cursor - 1 < count) {
        *cursor_ = cursor - 1;
    } else if (wrap) {
        *cursor_ = count - 1;
    } else {
        return cursor;
    }
    AdvanceCounter();
    return *cursor_;
}

}  // namespace ListManager
