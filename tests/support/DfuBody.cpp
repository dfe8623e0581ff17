/*
 * Builds DFU bodies field by field; the second overload only supplies a numbered info text.
 */
#include "tests/support/DfuBody.h"

namespace TestSupport {

std::vector<uint8_t> DfuBody(const std::string& info, size_t size, const std::string& tag)
{
    std::vector<uint8_t> body(tag.begin(), tag.end());
    body.resize(kDfuInfoOffset, 0);
    body.insert(body.end(), info.begin(), info.end());
    body.resize(kDfuInfoOffset + kDfuInfoLength, 0);
    for (size_t code = 0; body.size() < size; ++code) {
        // Adding 27, an odd step, modulo 256 reaches all 256 values before repeating: 0xC0, 0xDB,
        // 0xF6, 0x11 and so on.
        body.push_back(static_cast<uint8_t>(0xC0 + code * 27));
    }
    // A size below 73 cuts the tag and info bytes to that size.
    body.resize(size);
    return body;
}

std::vector<uint8_t> DfuBody(unsigned build, size_t size)
{
    return DfuBody("test firmware build " + std::to_string(build), size);
}

}  // namespace TestSupport
