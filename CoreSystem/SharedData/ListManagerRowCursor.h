#pragma once
// A caller's cursor through one list: either the list's shared cursor (and change counter), seen
// and moved by every process, or a private cursor and counter of this object's own. Each move
// returns the cursor after it. The cursor does not lock: move it while holding the list's lock
// (ListManager::Lock). An object for a missing list has no header, its cursor reads -1 and it
// never moves.

#include "CoreSystem/SharedData/ListManagerHeader.h"

#include <cstdint>

namespace ListManager {

class RowCursor {
public:
    // No list, everything zero.
    RowCursor();
    RowCursor(uint32_t listId, bool shared);
    // The same, telling whether the list exists.
    RowCursor(uint32_t listId, bool shared, bool& exists);
    // A copy of a private cursor moves its own words, not the original's.
    RowCursor(const RowCursor& other);
    RowCursor& operator=(const RowCursor& other);

    // To row index when the list exists and index < row count.
    uint32_t SetCursor(uint32_t index);
    uint32_t First();
    uint32_t Last();
    // One row on, or back; past the end (start) to the other end when wrap is set, else nowhere.
    // A move advances the change counter once; a list without rows never moves.
    uint32_t Next(bool wrap);
    uint32_t Previous(bool wrap);

    uint32_t GetCursor() const;
    // The change counter this cursor advances (the list's or its own).
    uint16_t GetChangeCount() const;
    ListHeader_t* GetHeader() const { return header_; }

private:
    void Attach(uint32_t listId, bool shared);
    void AdvanceCounter();
    uint32_t RowCount() const;

    ListHeader_t* header_;
    uint32_t* cursor_;
    uint32_t privateCursor_;
    uint16_t* counter_;
    uint16_t privateCounter_;
};

}  // namespace ListManager
