/*
 * Turns the configuration image's list definitions into ListDefinition_t entries. It opens the
 * binary client, binds the root, resolves the programming configuration, and walks its list member
 * references. One ListDefinition view is rebound with setRecord for each member, and each member's
 * default data is resolved as a ListObject.
 */
#include "CoreSystem/SharedData/ListManagerDefinition.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/ConfigurationRoot.h"
#include "CoreSystem/SharedData/ListDefinition.h"
#include "CoreSystem/SharedData/ListObject.h"
#include "CoreSystem/SharedData/ProgrammingConfiguration.h"

namespace ListManager {

bool ReadListDefinitions(std::vector<ListDefinition_t>& definitions)
{
    definitions.clear();
    // Any nonzero result of open counts as failure.
    if (BINARY::open() != 0) {
        return false;
    }
    const void* image = BINARY::getBase();
    const uint32_t size = BINARY::getSize();
    conf::ConfigurationRoot root;
    if (!root.bind(image, size)) {
        return false;
    }
    conf::ProgrammingConfiguration programming;
    programming.setBase(image, size);
    programming.setRecord(programming.resolve(root.programmingConfiguration()));
    if (!programming.isBound()) {
        return false;
    }
    const uint32_t listReference = programming.listDefinitions();
    conf::ListDefinition definition;
    definition.setBase(image, size);
    const uint32_t count = definition.listCount(listReference);
    for (uint32_t i = 0; i < count; ++i) {
        // A member that does not bind is skipped, so an entry's position need not match its member
        // index.
        definition.setRecord(definition.listMember(listReference, i));
        if (!definition.isBound()) {
            continue;
        }
        ListDefinition_t entry;
        entry.listId = definition.listId();
        entry.maxRows = definition.maxRows();
        entry.rowSize = definition.rowSize();
        entry.persistent = definition.persistent() != 0;
        conf::ListObject defaults;
        defaults.setBase(image, size);
        defaults.setRecord(defaults.resolve(definition.defaultData()));
        // Without bound default data, defaultData stays null and defaultLength 0.
        if (defaults.isBound() && defaults.data() != nullptr) {
            entry.defaultData = static_cast<const uint8_t*>(defaults.data());
            entry.defaultLength = defaults.length();
        }
        definitions.push_back(entry);
    }
    // Also false when every member was skipped.
    return !definitions.empty();
}

}  // namespace ListManager
