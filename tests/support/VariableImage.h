#pragma once
// A configuration image for the variable store's tests and seeds: Variable records with their
// enumerations.

#include "tests/support/MappedImageBuilder.h"

#include <cstdint>
#include <vector>

namespace DBSHMTest {

// One enumeration entry: value and text key.
struct Entry {
    uint32_t value;
    uint32_t textKey;
};

// A configuration image with the string table the image client needs (one culture, no strings)
// and one Variable record per given enumeration (variable key k is element k - 1); an empty one
// stands for a variable without an enumeration (field 32 = -1). The offsets are kept so that
// tests can corrupt the image.
struct VariableImage {
    explicit VariableImage(const std::vector<std::vector<Entry>>& enumerations);
    TestSupport::MappedImageBuilder builder;
    uint32_t programming = 0;
    uint32_t variableList = 0;
    std::vector<uint32_t> variables;  // Variable record of key k at k - 1
    std::vector<uint32_t> lists;      // its enumeration list, or -1
};

}  // namespace DBSHMTest
