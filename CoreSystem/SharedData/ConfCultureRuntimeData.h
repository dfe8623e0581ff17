#pragma once
// View of a ConfCultureRuntimeData record (24 bytes, tag 0x97f8871c).
// The string table's run-time state, written by the string client under mutex().
#include "CoreSystem/SharedData/Conf.h"
#include "platform/SharedLock.h"

#include <cstdint>

namespace conf {

class ConfCultureRuntimeData : public ConfRecord<0x97f8871cu, 24> {
public:
    using ConfRecord::ConfRecord;

    // Copies the record unchanged.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new zeroed record with the table's next record id; its item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // Fields; references read -1 and values 0 when the view is unbound.
    uint32_t currentCulture() const;  // 8: index of the current culture
    void setCurrentCulture(uint32_t value);
    uint32_t stringVersions() const;  // 12: counter list of the string versions (one word per string key)
    void setStringVersions(uint32_t value);
    // 16: the process-shared mutex guarding the string texts, the current culture and the
    // version counters; null when unbound.
    Platform::SharedMutex* mutex() const;
};

}  // namespace conf
