#pragma once
// View of a ListDefinition record (32 bytes, tag 0xbf99a34d).
// A list's definition: id, size limits, default data and persistence.
#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ListDefinition : public ConfRecord<0xbf99a34du, 32> {
public:
    using ConfRecord::ConfRecord;

    // Copies the record unchanged.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new zeroed record with the table's next record id; its item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // Fields; references read -1 and values 0 when the view is unbound.
    uint32_t listId() const;  // 8: list id
    void setListId(uint32_t value);
    uint32_t maxRows() const;  // 12: maximum number of rows
    void setMaxRows(uint32_t value);
    uint32_t rowSize() const;  // 16: row size in bytes
    void setRowSize(uint32_t value);
    uint32_t defaultData() const;  // 24: the list's default data (a list)
    void setDefaultData(uint32_t value);
    uint32_t persistent() const;  // 28: nonzero: the contents are kept in the persistent folder
    void setPersistent(uint32_t value);
};

}  // namespace conf
