#include "CoreSystem/SharedData/ListManager.h"
#include "CoreSystem/SharedData/ListManagerDefinition.h"
#include "CoreSystem/Utilities.h"

#include <vector>

namespace ListManager {

bool ExportDefinitionData(uint32_t listId, const std::string& folder)
{
    std::vector<ListDefinition_t> definitions;
    if (!ReadListDefinitions(definitions) || !CoreSystem::Utilities::IsDirectory(folder)) {
        return false;
    }
    for (const ListDefinition_t& definition : definitions) {
        if (definition.listId != listId) {
            continue;
        }
        // Create throws away every backup whose snapshot differs from the default data, so the
        // old snapshot must stay whole until the new one is complete on the flash.
        static const uint8_t nothing = 0;
        const void* data = definition.defaultData != nullptr ? definition.defaultData : &nothing;
        return CoreSystem::Utilities::ReplaceFile(folder + kSnapshotPrefix + std::to_string(listId), data,
                                                  definition.defaultLength, 0666);
    }
    return false;
}

}  // namespace ListManager
