/*
 * Copies a NUL-terminated text into a new array of strlen + 1 bytes, terminator included; a null
 * text gives null.
 */
#include "CoreSystem/SharedData/DuplicateText.h"

#include <cstring>

namespace CoreSystem {

std::unique_ptr<char[]> DuplicateText(const char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    const size_t size = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), text, size);
    return copy;
}

}  // namespace CoreSystem
