// Call letters from a PI code by the RBDS rules: the three-letter stations have codes of their
// own, the others are counted from KAAA (0x1000) and WAAA (0x54A8) through the alphabet.

#include "radio/RdsCodes.h"

#include <cstdint>

namespace {

struct ThreeLetters {
    uint16_t pi;
    const char* letters;
};

// The three-letter call signs, codes 0x9950 to 0x9EFF; codes of the range not listed have none.
constexpr ThreeLetters kThreeLetterCalls[] = {
    {0x9950, "KEX"}, {0x9951, "KFH"}, {0x9952, "KFI"}, {0x9953, "KGA"}, {0x9954, "KGO"}, {0x9955, "KGU"},
    {0x9956, "KGW"}, {0x9957, "KGY"}, {0x9958, "KID"}, {0x9959, "KIT"}, {0x995A, "KJR"}, {0x995B, "KLO"},
    {0x995C, "KLZ"}, {0x995D, "KMA"}, {0x995E, "KMJ"}, {0x995F, "KNX"}, {0x9960, "KOA"}, {0x9964, "KQV"},
    {0x9965, "KSL"}, {0x9966, "KUJ"}, {0x9967, "KVI"}, {0x9968, "KWG"}, {0x996B, "KYW"}, {0x996D, "WBZ"},
    {0x996E, "WDZ"}, {0x996F, "WEW"}, {0x9971, "WGL"}, {0x9972, "WGN"}, {0x9973, "WGR"}, {0x9975, "WHA"},
    {0x9976, "WHB"}, {0x9977, "WHK"}, {0x9978, "WHO"}, {0x997A, "WIP"}, {0x997B, "WJR"}, {0x997C, "WKY"},
    {0x997D, "WLS"}, {0x997E, "WLW"}, {0x9981, "WOC"}, {0x9983, "WOL"}, {0x9984, "WOR"}, {0x9988, "WWJ"},
    {0x9989, "WWL"}, {0x9990, "KDB"}, {0x9991, "KGB"}, {0x9992, "KOY"}, {0x9993, "KPQ"}, {0x9994, "KSD"},
    {0x9995, "KUT"}, {0x9996, "KXL"}, {0x9997, "KXO"}, {0x9999, "WBT"}, {0x999A, "WGH"}, {0x999B, "WGY"},
    {0x999C, "WHP"}, {0x999D, "WIL"}, {0x999E, "WMC"}, {0x999F, "WMT"}, {0x99A0, "WOI"}, {0x99A1, "WOW"},
    {0x99A2, "WRR"}, {0x99A3, "WSB"}, {0x99A4, "WSM"}, {0x99A5, "KBW"}, {0x99A6, "KCY"}, {0x99A7, "KDF"},
    {0x99AA, "KHQ"}, {0x99AB, "KOB"}, {0x99B3, "WIS"}, {0x99B4, "WJW"}, {0x99B5, "WJZ"}, {0x99B9, "WRC"},
};
static_assert(sizeof kThreeLetterCalls / sizeof kThreeLetterCalls[0] == 72, "72 three-letter call signs");

char Letter(unsigned index) { return static_cast<char>('A' + index); }

}  // namespace

std::string PiToCallLetters(int selector, unsigned pi)
{
    if (selector != 0) {
        return "";
    }
    unsigned p = pi & 0xFFFF;
    // Codes 0xA... are short forms of codes with a zero nibble: 0xAFYY stands for 0xYY00, any
    // other 0xAXYY for 0xX0YY.
    if ((p >> 12) == 0xA) {
        const unsigned second = (p >> 8) & 0xF;
        p = second == 0xF ? (p & 0xFF) * 256 : second * 4096 + (p & 0xFF);
    }
    if (p >= 0x9950 && p <= 0x9EFF) {
        for (const ThreeLetters& call : kThreeLetterCalls) {
            if (call.pi == p) {
                return call.letters;
            }
        }
        return "";
    }
    std::string letters;
    uint16_t n;
    if (p > 0x54A7) {
        letters = "W";
        n = static_cast<uint16_t>(p - 0x54A8);
    } else {
        letters = "K";
        n = static_cast<uint16_t>(p - 0x1000);
    }
    letters += n / 676 > 25 ? ' ' : Letter(n / 676);
    letters += Letter((n % 676) / 26);
    letters += Letter(n % 26);
    return letters;
}

bool IsRdsPrintable(int character) { return character >= 32 && character <= 126; }
