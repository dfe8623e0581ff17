/*
 * Helpers that have a ConfTOC write itself into an unnamed temporary file, read the whole file
 * back as bytes, and pick little-endian words out of those bytes with a bounds check.
 */
#include "tests/shareddata/TableFile.h"

#include "platform/LittleEndian.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace ConfTest {

TableFile WriteTable(conf::ConfTOC& toc)
{
    TableFile file;
    std::FILE* stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) {
        return file;
    }
    int fd = fileno(stream);
    file.result = toc.write(fd);
    // The size is found by seeking to the end after the write; pread then reads from offset 0
    // whatever the file position is.
    off_t size = lseek(fd, 0, SEEK_END);
    file.bytes.resize(static_cast<size_t>(size));
    EXPECT_EQ(pread(fd, file.bytes.data(), file.bytes.size(), 0), size);
    std::fclose(stream);
    return file;
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, uint32_t offset)
{
    EXPECT_LE(offset + 4u, bytes.size());
    return offset + 4u <= bytes.size() ? Platform::LittleEndian::Read32(bytes.data() + offset) : 0;
}

}  // namespace ConfTest
