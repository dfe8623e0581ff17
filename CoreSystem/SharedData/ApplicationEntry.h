#pragma once
// What an ApplicationManager keeps of one application it serves: its translation maps, between
// the application's local numbers and the system-wide ids, and its own configuration record.

#include "CoreSystem/SharedData/ApplicationManager.h"

#include <cstdint>
#include <map>
#include <string>

namespace CoreSystem {

struct ApplicationManager::ApplicationEntry {
    std::string text;                            // kept empty
    std::map<int32_t, int32_t> actions;          // action message id -> local action number
    std::map<int32_t, int32_t> events;           // local event number -> event key
    std::map<int32_t, int32_t> reservedStrings;  // local string number -> string key
    std::map<int32_t, int32_t> variables;        // local variable number -> variable key
    void* configurationRecord = nullptr;         // null when the application has none
};

}  // namespace CoreSystem
