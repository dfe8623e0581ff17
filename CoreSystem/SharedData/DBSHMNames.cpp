// The per-process map from variable names to keys, read from the store's name table.
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/DBSHMInternal.h"

#include <algorithm>
#include <cstring>

namespace DBSHM {

void RebuildNameMap()
{
    dbshmParameterMap.clear();
    SharedStore* store = dbshmSharedMemory;
    if (store == nullptr) {
        return;
    }
    Internal::StoreLock lock(*store);
    // The owner writes the count; a count beyond the table must not lead the reader past it.
    uint32_t last = std::min(store->lastNameIndex, kMaxKey);
    for (uint32_t i = 0; i <= last; ++i) {
        const VariableNameEntry& entry = store->names[i];
        // A name that fills all 128 bytes has no terminator: it ends there.
        std::string name(entry.name, strnlen(entry.name, kNameBytes));
        dbshmParameterMap.emplace(std::move(name), entry.key);
    }
}

uint32_t LookupKey(const std::string& name)
{
    auto found = dbshmParameterMap.find(name);
    return found != dbshmParameterMap.end() ? found->second : 0;
}

bool LookupKey(const std::string& name, uint32_t& key)
{
    auto found = dbshmParameterMap.find(name);
    key = found != dbshmParameterMap.end() ? found->second : 0;
    return found != dbshmParameterMap.end();
}

bool LookupKey(const char* name, uint32_t& key)
{
    if (name == nullptr) {
        key = 0;
        return false;
    }
    return LookupKey(std::string(name), key);
}

bool LookupKey(const std::string& name, int32_t& key)
{
    uint32_t found = 0;
    bool known = LookupKey(name, found);
    key = static_cast<int32_t>(found);
    return known;
}

}  // namespace DBSHM
