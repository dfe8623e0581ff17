#pragma once
// A list definition of the configuration image as the list manager uses it, read once through
// the conf views (so every field and the default data were checked to lie inside the image).

#include <cstdint>
#include <vector>

namespace ListManager {

struct ListDefinition_t {
    uint32_t listId = 0;
    uint32_t maxRows = 0;
    uint32_t rowSize = 0;
    bool persistent = false;
    // The default data's bytes in the image; null and 0 when the definition has none.
    const uint8_t* defaultData = nullptr;
    uint32_t defaultLength = 0;
};

// Opens the string client (and with it the configuration image) and reads the programming
// configuration's list definitions in their order (a member that does not lie inside the image
// is left out). False when the image cannot be opened or gives no list definition.
bool ReadListDefinitions(std::vector<ListDefinition_t>& definitions);

}  // namespace ListManager
