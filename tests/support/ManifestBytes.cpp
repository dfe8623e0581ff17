/*
 * Writes protobuf wire bytes by hand: each manifest item is a field 1 wrapping a field 1 path and
 * a field 2 digest, whose key byte is 0x12.
 */
#include "tests/support/ManifestBytes.h"

namespace TestSupport {

std::string Varint(size_t value)
{
    std::string out;
    do {
        // Seven bits go in each byte, lowest first, with the high bit set while more bytes follow:
        // 300 gives 0xAC 0x02.
        unsigned char byte = value & 0x7F;
        value >>= 7;
        out += static_cast<char>(value ? byte | 0x80 : byte);
    } while (value);
    return out;
}

std::string Field(const std::string& data) { return "\x0A" + Varint(data.size()) + data; }

std::string Manifest(const std::vector<std::pair<std::string, std::string>>& items)
{
    std::string out;
    for (const auto& item : items) {
        out += Field(Field(item.first) + "\x12" + Varint(item.second.size()) + item.second);
    }
    return out;
}

}  // namespace TestSupport
