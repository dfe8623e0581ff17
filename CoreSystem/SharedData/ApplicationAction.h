#pragma once
// View of an ApplicationAction record (20 bytes, tag 0x942e0714).
// An action of an application; its record id is the action's system-wide message id.
#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ApplicationAction : public ConfRecord<0x942e0714u, 20> {
public:
    using ConfRecord::ConfRecord;

    // Copies the record and, recursively, what its fields 8 and 12 designate.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new zeroed record with the table's next record id; its item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // Fields; references read -1 and values 0 when the view is unbound.
    uint32_t messageId() const;  // 4: the system-wide message id (the record id)
    uint32_t firstReference() const;  // 8: copied with the record, not interpreted
    uint32_t secondReference() const;  // 12: copied with the record, not interpreted
    uint32_t localNumber() const;  // 16: the application's local number of the action
    void setLocalNumber(uint32_t value);
};

}  // namespace conf
