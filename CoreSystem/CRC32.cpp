/*
 * Computes the system CRC-32 in software from a byte table built at compile time and sixteen
 * slicing tables built on first use, plus a carry-less multiplication folding stage on x86-64
 * processors that have it. Portable passes the register through up to three stages in turn:
 * folding for runs of at least 256 bytes, then the sixteen-byte slicing loop, then one byte at a
 * time, each stage starting from the register the one before left. Compute picks the ISA-L engine
 * or Portable when the program is built. ComputeWord feeds four bytes through the byte table
 * alone.
 */
#include "CoreSystem/CRC32.h"

#include "CoreSystem/CRC32Engines.h"

#include <cstring>

#ifdef CORESYSTEM_WITH_ISAL
#include <isa-l/crc.h>
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace CoreSystem {

namespace {

// The x^32 term is implied: TableEntry and PowerOfXMod reduce by the polynomial whenever a shift
// carries past bit 31.
constexpr uint32_t kPolynomial = 0x04C11DB7;
constexpr int kSlices = 16;

// Places the byte in the top eight bits of the register and runs eight steps of
// most-significant-bit-first division. It is constexpr so that crc32Table is filled at compile
// time from this same code.
constexpr uint32_t TableEntry(uint32_t index)
{
    uint32_t reg = index << 24;
    for (int bit = 0; bit < 8; ++bit) {
        reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : reg << 1;
    }
    return reg;
}

// Slice k advances a byte through k further zero bytes, so sixteen bytes are folded into the
// register with one lookup each.
struct SliceTables {
    uint32_t t[kSlices][256];
    SliceTables() : t{}
    {
        for (uint32_t i = 0; i < 256; ++i) {
            t[0][i] = TableEntry(i);
        }
        // Row k is row k-1 advanced by one more zero byte: shift left eight bits and fold the byte
        // that fell out back in through row 0. So t[1][i] = (t[0][i] << 8) ^ t[0][t[0][i] >> 24].
        for (int k = 1; k < kSlices; ++k) {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t previous = t[k - 1][i];
                t[k][i] = (previous << 8) ^ t[0][previous >> 24];
            }
        }
    }
};

const SliceTables& Slices()
{
    // Built once, on first use; C++11 makes the initialisation of a function-local static
    // thread-safe.
    static const SliceTables tables;
    return tables;
}

// The register's top byte meets the first data byte, so each word is taken most significant byte
// first, whatever the host's byte order.
inline uint32_t LoadBigEndian(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}


#if defined(__x86_64__)

// Long runs are folded 128 bits at a time with carry-less multiplication: a block X = H*x^64 + L
// that lies D bits before the end satisfies X*x^D = H*(x^(D+64) mod P) + L*(x^D mod P) (mod P),
// a product that fits in 128 bits again. The folded remainder, written back as 16 bytes, then
// goes through the byte table like any other data, which also does the final reduction.

uint64_t PowerOfXMod(int n)
{
    // Gets x^n mod P by n shifts, reducing whenever bit 32 appears. The result stays below 2^32,
    // so each constant fits in the low 32 bits of its 64-bit lane.
    uint64_t value = 1;
    for (int i = 0; i < n; ++i) {
        value <<= 1;
        if (value & 0x100000000ULL) {
            value ^= 0x100000000ULL | kPolynomial;
        }
    }
    return value;
}

struct FoldConstants {
    __m128i by512;  // lo: x^512 mod P, hi: x^576 mod P
    __m128i by128;  // lo: x^128 mod P, hi: x^192 mod P
    FoldConstants()
    {
        // _mm_set_epi64x takes the high lane first, so the low lane gets the x^512 constant that
        // Fold multiplies by the low half of a block.
        by512 = _mm_set_epi64x(static_cast<long long>(PowerOfXMod(576)), static_cast<long long>(PowerOfXMod(512)));
        by128 = _mm_set_epi64x(static_cast<long long>(PowerOfXMod(192)), static_cast<long long>(PowerOfXMod(128)));
    }
};

__attribute__((target("pclmul,ssse3"))) inline __m128i LoadReversed(const unsigned char* p, __m128i reverse)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i k)
{
    // Selector 0x11 multiplies the two high lanes and 0x00 the two low ones, giving H*(x^(D+64))
    // and L*(x^D). Each product is under 96 bits, so their XOR is a 128-bit block again.
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00));
}

// Folds whole 16-byte blocks (at least 64 bytes); returns the register after them and leaves
// the rest to the caller.
__attribute__((target("pclmul,ssse3"))) uint32_t FoldBlocks(uint32_t reg, const unsigned char*& p, size_t& length)
{
    static const FoldConstants k;
    // Reverses all sixteen bytes, so the first data byte ends up in the top bits, matching the
    // register's most-significant-first order.
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);

    // The register goes into the top 32 bits, which after the reversal hold the run's first four
    // bytes, just as the slicing loop XORs it into its first word.
    __m128i x0 = _mm_xor_si128(LoadReversed(p, reverse), _mm_set_epi32(static_cast<int>(reg), 0, 0, 0));
    __m128i x1 = LoadReversed(p + 16, reverse);
    __m128i x2 = LoadReversed(p + 32, reverse);
    __m128i x3 = LoadReversed(p + 48, reverse);
    p += 64;
    length -= 64;
    // Keeps four independent lanes, each folded 512 bits ahead onto the block four positions
    // later, so the multiplications within one round do not wait on each other.
    while (length >= 64) {
        x0 = _mm_xor_si128(Fold(x0, k.by512), LoadReversed(p, reverse));
        x1 = _mm_xor_si128(Fold(x1, k.by512), LoadReversed(p + 16, reverse));
        x2 = _mm_xor_si128(Fold(x2, k.by512), LoadReversed(p + 32, reverse));
        x3 = _mm_xor_si128(Fold(x3, k.by512), LoadReversed(p + 48, reverse));
        p += 64;
        length -= 64;
    }
    // Worked example for 300 bytes: 236 remain after the first 64, three more 64-byte rounds leave
    // 44, two 16-byte folds leave 12, and Portable's byte loop takes those 12.
    __m128i x = _mm_xor_si128(Fold(x0, k.by128), x1);
    x = _mm_xor_si128(Fold(x, k.by128), x2);
    x = _mm_xor_si128(Fold(x, k.by128), x3);
    while (length >= 16) {
        x = _mm_xor_si128(Fold(x, k.by128), LoadReversed(p, reverse));
        p += 16;
        length -= 16;
    }
    unsigned char rest[16];
    // Running the sixteen remainder bytes through the table from register 0 multiplies them by
    // x^32 and reduces them mod P. That gives the register value after all the folded blocks.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(x, reverse));
    uint32_t result = 0;
    for (unsigned char b : rest) {
        result = Slices().t[0][(result >> 24) ^ b] ^ (result << 8);
    }
    return result;
}

bool HasCarrylessMultiply()
{
    // Checked once and cached. The target attributes let these functions exist in a build that
    // does not require the instructions everywhere.
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return has;
}

#endif

}  // namespace

// Sixteen CRC_ROWS of sixteen entries each fill all 256 entries at compile time.
#define CRC_ROW(i) TableEntry(i), TableEntry(i + 1), TableEntry(i + 2), TableEntry(i + 3)
#define CRC_ROWS(i) CRC_ROW(i), CRC_ROW(i + 4), CRC_ROW(i + 8), CRC_ROW(i + 12)
const uint32_t CRC32::crc32Table[256] = {
    CRC_ROWS(0),   CRC_ROWS(16),  CRC_ROWS(32),  CRC_ROWS(48),  CRC_ROWS(64),  CRC_ROWS(80),
    CRC_ROWS(96),  CRC_ROWS(112), CRC_ROWS(128), CRC_ROWS(144), CRC_ROWS(160), CRC_ROWS(176),
    CRC_ROWS(192), CRC_ROWS(208), CRC_ROWS(224), CRC_ROWS(240),
};
#undef CRC_ROWS
#undef CRC_ROW

uint32_t CRC32Engines::Portable(uint32_t start, const void* data, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t reg = start;
    const SliceTables& s = Slices();
#if defined(__x86_64__)
    // Below 256 bytes the slicing loop runs alone; FoldBlocks itself needs at least 64 bytes.
    if (length >= 256 && HasCarrylessMultiply()) {
        reg = FoldBlocks(reg, p, length);
    }
#endif
    while (length >= kSlices) {
        // The register's four bytes line up with the first four data bytes, so those go through
        // rows 15 to 12 and the other twelve bytes through rows 11 to 0. Each row number is the
        // count of bytes that still follow that byte in the block.
        uint32_t a = reg ^ LoadBigEndian(p);
        reg = s.t[15][a >> 24] ^ s.t[14][(a >> 16) & 0xFF] ^ s.t[13][(a >> 8) & 0xFF] ^ s.t[12][a & 0xFF] ^
              s.t[11][p[4]] ^ s.t[10][p[5]] ^ s.t[9][p[6]] ^ s.t[8][p[7]] ^
              s.t[7][p[8]] ^ s.t[6][p[9]] ^ s.t[5][p[10]] ^ s.t[4][p[11]] ^
              s.t[3][p[12]] ^ s.t[2][p[13]] ^ s.t[1][p[14]] ^ s.t[0][p[15]];
        p += kSlices;
        length -= kSlices;
    }
    while (length--) {
        reg = CRC32::crc32Table[(reg >> 24) ^ *p++] ^ (reg << 8);
    }
    return reg;
}

#ifdef CORESYSTEM_WITH_ISAL

namespace {

uint32_t LibraryCrc(uint32_t start, const void* data, size_t length)
{
    // Complementing on the way in and on the way out turns ISA-L's inverted register into the
    // system's plain one.
    return ~crc32_ieee(~start, static_cast<const unsigned char*>(data), length);
}

}  // namespace

CRC32Engines::Engine CRC32Engines::Library() { return LibraryCrc; }

uint32_t CRC32::Compute(uint32_t start, const void* data, size_t length) const
{
    return LibraryCrc(start, data, length);
}

#else

CRC32Engines::Engine CRC32Engines::Library() { return nullptr; }

uint32_t CRC32::Compute(uint32_t start, const void* data, size_t length) const
{
    return CRC32Engines::Portable(start, data, length);
}

#endif

uint32_t CRC32::ComputeWord(uint32_t value) const
{
    // A zero register run over zero bytes stays zero, because table entry 0 is 0, so this shortcut
    // gives the same value the loop would.
    if (value == 0) {
        return 0;
    }
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    uint32_t reg = 0;
    for (unsigned char b : bytes) {
        reg = crc32Table[(reg >> 24) ^ b] ^ (reg << 8);
    }
    return reg;
}

}  // namespace CoreSystem
