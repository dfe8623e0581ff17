#pragma once
// Writes a table of contents into an unnamed temporary file and reads the file back.

#include "CoreSystem/SharedData/ConfTOC.h"

#include <cstdint>
#include <vector>

namespace ConfTest {

struct TableFile {
    int result = 0;              // what ConfTOC::write returned
    std::vector<uint8_t> bytes;  // the file's bytes
};

TableFile WriteTable(conf::ConfTOC& toc);

// The little-endian word at offset of bytes.
uint32_t WordAt(const std::vector<uint8_t>& bytes, uint32_t offset);

}  // namespace ConfTest
