#pragma once
// The usage text of scripts/run.sh, with the display types of the UI's table.

#include "tools/run-device/DisplayTypes.h"

#include <string>

namespace RunDevice {

std::string UsageText(const DisplayTypes& types);

}  // namespace RunDevice
