#pragma once
// View of a ProgrammingConfiguration record (40 bytes, tag 0xe30a1195).
// The applications, variables, reserved strings and list definitions of the device.
#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ProgrammingConfiguration : public ConfRecord<0xe30a1195u, 40> {
public:
    using ConfRecord::ConfRecord;

    // Copies the record unchanged.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new zeroed record with the table's next record id; its item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // Fields; references read -1 and values 0 when the view is unbound.
    uint32_t applications() const;  // 8: reference list of the ApplicationInformation records
    void setApplications(uint32_t value);
    uint32_t variables() const;  // 20: reference list of the Variable records; store key k is element k - 1
    void setVariables(uint32_t value);
    uint32_t reservedStrings() const;  // 28: reference list of the ReservedString records
    void setReservedStrings(uint32_t value);
    uint32_t listDefinitions() const;  // 36: reference list of the ListDefinition records
    void setListDefinitions(uint32_t value);
};

}  // namespace conf
