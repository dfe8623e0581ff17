#pragma once
// What ListManager::Create tells the list owner about each list it made: enough to write the
// list's contents back to its backup file (the folder followed by the name).

#include <cstdint>
#include <string>

namespace ListManager {

struct ListEntry_t {
    uint32_t listId = 0;
    uint32_t size = 0;        // bytes of the object
    void* address = nullptr;  // the object as this process maps it
    std::string name;         // "/ListManager<id>"
};

}  // namespace ListManager
