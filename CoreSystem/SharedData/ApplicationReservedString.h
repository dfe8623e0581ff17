#pragma once
// View of an ApplicationReservedString record (20 bytes, tag 0x71e1bc48).
// A string of an application: its string key and the application's own number.
#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ApplicationReservedString : public ConfRecord<0x71e1bc48u, 20> {
public:
    using ConfRecord::ConfRecord;

    // Copies the record and, recursively, what its field 12 designates.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new zeroed record with the table's next record id; its item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // Fields; references read -1 and values 0 when the view is unbound.
    uint32_t stringKey() const;  // 8: string key
    void setStringKey(uint32_t value);
    uint32_t reference() const;  // 12: copied with the record, not interpreted
    uint32_t localNumber() const;  // 16: the application's local number of the string
    void setLocalNumber(uint32_t value);
};

}  // namespace conf
