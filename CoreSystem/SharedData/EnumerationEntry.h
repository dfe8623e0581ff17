#pragma once
// One 16-byte entry of an enumeration list (a Variable's enumeration): the readers use the value
// and the string key of its text.

#include <cstdint>

namespace conf {

struct EnumerationEntry {
    uint32_t word0;      // not interpreted
    uint32_t word1;      // not interpreted
    uint32_t value;      // enumeration value
    uint32_t stringKey;  // string key of the value's text; -1: no text
};
static_assert(sizeof(EnumerationEntry) == 16, "an enumeration entry takes 16 bytes");

}  // namespace conf
