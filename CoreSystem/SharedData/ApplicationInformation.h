#pragma once
// View of an ApplicationInformation record (36 bytes, tag 0x753f10dc).
// One application: its name and the ids of its actions, variables, events and strings.
#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ApplicationInformation : public ConfRecord<0x753f10dcu, 36> {
public:
    using ConfRecord::ConfRecord;

    // Copies the record and, recursively, what its field 8 designates.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new zeroed record with the table's next record id; its item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // Fields; references read -1 and values 0 when the view is unbound.
    uint32_t name() const;  // 8: the application's name (a text list)
    void setName(uint32_t value);
    uint32_t actions() const;  // 12: reference list of its ApplicationAction records
    void setActions(uint32_t value);
    uint32_t variables() const;  // 16: reference list of its ApplicationVariable records
    void setVariables(uint32_t value);
    uint32_t events() const;  // 24: reference list of its ApplicationEvent records
    void setEvents(uint32_t value);
    uint32_t configuration() const;  // 28: the application's own configuration record; 0 or -1: none
    void setConfiguration(uint32_t value);
    uint32_t reservedStrings() const;  // 32: reference list of its ApplicationReservedString records
    void setReservedStrings(uint32_t value);
};

}  // namespace conf
