#include "DfuBody.h"

#include <string>

namespace TestSupport {

std::vector<uint8_t> DfuBody(unsigned build, size_t size)
{
    // The tag, eight bytes the tag is followed by, then 57 bytes of info text.
    std::string text = "CSR-dfu2" + std::string(8, '\0');
    std::string info = "test firmware build " + std::to_string(build);
    info.resize(57, '\0');
    text += info;
    std::vector<uint8_t> body(text.begin(), text.end());
    for (size_t i = body.size(); i < size; ++i) {
        body.push_back(static_cast<uint8_t>(i * 13 + 5));
    }
    return body;
}

}  // namespace TestSupport
