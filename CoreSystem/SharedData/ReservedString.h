#pragma once
// View of a ReservedString record (32 bytes, tag 0x136216d8).
// A reserved string; its record id is the reserved string's id.
#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ReservedString : public ConfRecord<0x136216d8u, 32> {
public:
    using ConfRecord::ConfRecord;

    // Copies the record and, recursively, what its fields 20 and 24 designate.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new zeroed record with the table's next record id; its item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // Fields; references read -1 and values 0 when the view is unbound.
    uint32_t reservedStringId() const;  // 4: the reserved string's id (the record id)
    uint32_t eventKey() const;  // 8: event key sent when the string changes; 0 and -1: none
    void setEventKey(uint32_t value);
    uint32_t stringKey() const;  // 16: string key
    void setStringKey(uint32_t value);
    uint32_t firstReference() const;  // 20: copied with the record, not interpreted
    uint32_t secondReference() const;  // 24: copied with the record, not interpreted
};

}  // namespace conf
