#pragma once
// View of a Variable record (48 bytes, tag 0x10277429).
// A variable definition; words 8 to 28, 40 and 44 are not interpreted.
#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class Variable : public ConfRecord<0x10277429u, 48> {
public:
    using ConfRecord::ConfRecord;

    // Copies the record and, recursively, what its field 36 designates.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new zeroed record with the table's next record id; its item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // Fields; references read -1 and values 0 when the view is unbound.
    uint32_t enumeration() const;  // 32: the enumeration list (EnumerationEntry elements); -1: none
    void setEnumeration(uint32_t value);
    uint32_t reference() const;  // 36: copied with the record, not interpreted
};

}  // namespace conf
