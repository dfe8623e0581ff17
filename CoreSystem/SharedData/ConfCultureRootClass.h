#pragma once
// View of a ConfCultureRootClass record (36 bytes, tag 0xf8e6e10c).
// The localised string table: the string with key k in culture c is element
// k * cultureCount + c of strings().
#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ConfCultureRootClass : public ConfRecord<0xf8e6e10cu, 36> {
public:
    using ConfRecord::ConfRecord;

    // Copies the record unchanged.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new zeroed record with the table's next record id; its item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // Fields; references read -1 and values 0 when the view is unbound.
    uint32_t strings() const;  // 8: reference list of the string texts (text lists)
    void setStrings(uint32_t value);
    uint32_t runtimeData() const;  // 16: the ConfCultureRuntimeData record
    void setRuntimeData(uint32_t value);
    uint32_t cultureCount() const;  // 20: number of cultures
    void setCultureCount(uint32_t value);
};

}  // namespace conf
