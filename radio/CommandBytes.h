#pragma once
// The receiver chip's commands carry their 16-bit arguments (properties, property values,
// frequencies) high byte first.

#include <cstdint>

namespace RadioCommand {

inline uint8_t High(unsigned value)
{
    return static_cast<uint8_t>(value >> 8);
}

inline uint8_t Low(unsigned value)
{
    return static_cast<uint8_t>(value);
}

}  // namespace RadioCommand
