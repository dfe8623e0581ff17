// Conversions of the store's doubles, written out case by case: a plain cast of a double that is
// NaN or out of the target's range is undefined, and the processors we run on answer it
// differently.
#include "CoreSystem/SharedData/DBSHM.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace DBSHM {

namespace {

// Rounds to the nearest float: beyond the largest float a double rounds to it until halfway to
// the next power of two (2^128 - 2^103), and to infinity from there on.
double RoundToFloat(double x)
{
    constexpr double kOverflow = 0x1.FFFFFFp127;
    if (std::isnan(x)) {
        return x;
    }
    if (x >= kOverflow || x <= -kOverflow) {
        return x > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    }
    if (x > FLT_MAX) {
        return FLT_MAX;
    }
    if (x < -FLT_MAX) {
        return -FLT_MAX;
    }
    return static_cast<double>(static_cast<float>(x));
}

int32_t ToInt32(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (x <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(x);
}

// The low bits of value as a signed number of that many bits.
int32_t LowBitsSigned(int32_t value, unsigned bits)
{
    int64_t modulus = int64_t{1} << bits;
    int64_t low = static_cast<int64_t>(value) & (modulus - 1);
    return static_cast<int32_t>(low >= modulus / 2 ? low - modulus : low);
}

}  // namespace

double NarrowValue(uint32_t typeCode, double x)
{
    switch (typeCode) {
    case kTypeFloat:
        return RoundToFloat(x);
    case kTypeInt32:
        return ToInt32(x);
    case kTypeInt16:
        return LowBitsSigned(ToInt32(x), 16);
    case kTypeInt8:
        return LowBitsSigned(ToInt32(x), 8);
    default:
        return x;
    }
}

uint32_t ToUInt32(double x)
{
    if (std::isnan(x) || x <= 0.0) {
        return 0;
    }
    if (x >= 4294967295.0) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(x);
}

}  // namespace DBSHM
