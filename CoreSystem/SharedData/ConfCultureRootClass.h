#pragma once
// View of a ConfCultureRootClass record (36 bytes, tag 0xf8e6e10c).
// The localised string table: the string with key k in culture c is element
// k * cultureCount + c of strings().
#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ConfCultureRootClass : public Conf {
public:
    static constexpr uint32_t typeID = 0xf8e6e10cu;
    static constexpr uint32_t kRecordSize = 36;

    ConfCultureRootClass();
    ConfCultureRootClass(const void* base, uint32_t size, void* record);

    bool bind(const void* image, uint32_t size) override;
    void setRecord(void* record) override;
    // Copies the record unchanged.
    int32_t addToTOC(ConfTOC& toc) override;
    void* getRecord() const override;
    virtual bool bindFromTOC(const void* image, uint32_t size);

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
