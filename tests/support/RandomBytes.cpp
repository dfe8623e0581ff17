/*
 * Seeds a Mersenne Twister and keeps the low byte of each draw, so one seed always gives the same
 * bytes.
 */
#include "tests/support/RandomBytes.h"

#include <random>

namespace TestSupport {

std::string RandomBytes(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

}  // namespace TestSupport
