#pragma once
// View of a ConfigurationRoot record (28 bytes, tag 0x4602b398).
// The root record of every image (byte 16 of a mapped image, item 0 of a table of contents).
#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ConfigurationRoot : public ConfRecord<0x4602b398u, 28> {
public:
    using ConfRecord::ConfRecord;

    // Copies the record unchanged.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new zeroed record with the table's next record id; its item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // Fields; references read -1 and values 0 when the view is unbound.
    uint32_t programmingConfiguration() const;  // 12: the ProgrammingConfiguration record
    void setProgrammingConfiguration(uint32_t value);
    uint32_t cultureRoot() const;  // 20: the ConfCultureRootClass record
    void setCultureRoot(uint32_t value);
};

}  // namespace conf
