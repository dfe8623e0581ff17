// Values of the store: narrowing by type code, validity and expiry, keys out of range and the
// multi-key operations.
#include "tests/support/DBSHMFixture.h"

#include "CoreSystem/SharedData/DBSHMKeyList.h"
#include "platform/Clock.h"

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace DBSHMTest {
namespace {

class DBSHMValuesTest : public DBSHMFixture {};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct NarrowCase {
    uint32_t typeCode;
    double written;
    double stored;  // NaN: a NaN is stored
};

// Every type code, NaN and both ends of each range. A plain cast would be undefined for most of
// the out-of-range rows and differs between processors.
const NarrowCase kNarrowCases[] = {
    {0, 1.2345678901234, 1.2345678901234},
    {0, kNaN, kNaN},
    {99, -1e300, -1e300},
    {8, 0.1, static_cast<double>(0.1f)},
    {8, kNaN, kNaN},
    {8, 1e39, kInf},
    {8, -1e39, -kInf},
    {8, 0x1.FFFFFE8p127, FLT_MAX},  // beyond the largest float, below halfway to 2^128
    {8, -0x1.FFFFFE8p127, -FLT_MAX},
    {12, 2.5, 2.0},
    {12, -2.5, -2.0},
    {12, 2147483647.9, 2147483647.0},
    {12, 1e12, 2147483647.0},
    {12, -1e12, -2147483648.0},
    {12, kInf, 2147483647.0},
    {12, kNaN, 0.0},
    {16, 40000.0, -25536.0},
    {16, 1e12, -1.0},  // saturates at 2,147,483,647 first; its low 16 bits are all ones
    {16, -1e12, 0.0},
    {16, 32767.0, 32767.0},
    {16, -32769.0, 32767.0},
    {16, kNaN, 0.0},
    {20, 200.0, -56.0},
    {20, 300.0, 44.0},
    {20, -129.0, 127.0},
    {20, 1e12, -1.0},
    {20, kNaN, 0.0},
};

// Each row gets its own key, counting up from 1, so no row reads a value left by an earlier one.
// Each variable is defined with an expiry of 1000 ms so the value is still valid when read
// straight back.
TEST_F(DBSHMValuesTest, WritesAreNarrowedToTheVariablesType)
{
    uint32_t key = 1;
    for (const NarrowCase& c : kNarrowCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.typeCode << " value " << c.written);
        Define(key, c.typeCode, 1000);
        DBSHM::Set(key, c.written);
        // Starts at -7, which no row expects, so a read that leaves its output untouched fails the
        // comparison.
        double value = -7;
        ASSERT_EQ(DBSHM::GetValue(key, value), 1);
        // NaN never compares equal, even to itself, so rows that store NaN are checked with isnan
        // rather than EXPECT_EQ.
        if (std::isnan(c.stored)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(value, c.stored);
        }
        ++key;
    }
}

// ToUInt32 truncates toward zero (3.9 gives 3). Negatives and -inf clamp to 0, anything above
// 4294967295 clamps to 4294967295, and NaN gives 0.
TEST_F(DBSHMValuesTest, UnsignedConversionSaturatesAndTakesNaNAsZero)
{
    const std::pair<double, uint32_t> cases[] = {
        {3.9, 3}, {-0.5, 0}, {-1.0, 0}, {kNaN, 0}, {4294967295.0, 4294967295u}, {5e9, 4294967295u}, {-kInf, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DBSHM::ToUInt32(c.first), c.second) << c.first;
    }
}

// A 100 ms expiry is stored as write time plus 100. A read at exactly that time still succeeds.
// One millisecond later, Get returns 0, zeroes the value and resets the stored expiry to 0, but it
// still reports the last change time.
TEST_F(DBSHMValuesTest, ValidUntilExactlyTheExpiryThenInvalidAndCleared)
{
    Define(1, 0, 100);
    DBSHM::Set(1, 5.0);
    uint64_t written = DBSHM::NowMs();
    EXPECT_EQ(Record(1).expiry, written + 100);
    EXPECT_EQ(DBSHM::HasExpiry(1), 1);

    AdvanceMs(100);
    double value = 0;
    uint64_t lastChange = 0;
    EXPECT_EQ(DBSHM::Get(1, value, lastChange), 1);
    EXPECT_EQ(value, 5.0);
    EXPECT_EQ(lastChange, written);

    AdvanceMs(1);
    value = -1;
    EXPECT_EQ(DBSHM::Get(1, value, lastChange), 0);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(lastChange, written);  // given for invalid values too
    EXPECT_EQ(Record(1).expiry, 0u);
}

TEST_F(DBSHMValuesTest, NoExpiryFlagKeepsTheValueValidAndTheExpiryUntouched)
{
    // The fifth argument 1 is the no-expiry flag. A value written under it stays valid a full day
    // later, and its expiry field is never set.
    Define(2, 0, 10, 0, 1);
    DBSHM::Set(2, 8.0);
    AdvanceMs(24 * 3600 * 1000);
    double value = 0;
    EXPECT_EQ(DBSHM::GetValue(2, value), 1);
    EXPECT_EQ(value, 8.0);
    EXPECT_EQ(Record(2).expiry, 0u);
    EXPECT_EQ(DBSHM::HasExpiry(2), 0);
}

// The second write at 60 ms restarts the 100 ms window, so the read at 120 ms is still valid. The
// unchanged value leaves lastChange at the first write.
TEST_F(DBSHMValuesTest, RewriteWhileValidExtendsTheValidity)
{
    Define(3, 0, 100);
    DBSHM::Set(3, 1.0);
    uint64_t firstChange = Record(3).lastChange;
    AdvanceMs(60);
    DBSHM::Set(3, 1.0);
    AdvanceMs(60);
    double value = 0;
    uint64_t lastChange = 0;
    EXPECT_EQ(DBSHM::Get(3, value, lastChange), 1);
    EXPECT_EQ(lastChange, firstChange);  // the same value is no change
}

TEST_F(DBSHMValuesTest, KeysZeroAndBeyondTheTableAreIgnored)
{
    Define(1, 0, 100);
    // A copy of every byte of the store lets the test prove that the ignored keys write nothing,
    // whether through Set, Invalidate or SetMany.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&Store()),
                                reinterpret_cast<uint8_t*>(&Store()) + DBSHM::kStoreSize);
    // Key 0, a key past the table and the largest key all read as invalid with zeroed outputs, and
    // they report no expiry.
    for (uint32_t key : {0u, 10000u, 0xFFFFFFFFu}) {
        DBSHM::Set(key, 3.0);
        DBSHM::Invalidate(key);
        double value = -1;
        uint64_t lastChange = 1;
        EXPECT_EQ(DBSHM::Get(key, value, lastChange), 0);
        EXPECT_EQ(value, 0.0);
        EXPECT_EQ(lastChange, 0u);
        EXPECT_EQ(DBSHM::HasExpiry(key), 0);
    }
    uint32_t keys[] = {0, 10000};
    double values[] = {4.0, 5.0};
    DBSHM::SetMany(2, keys, values);
    EXPECT_EQ(std::memcmp(before.data(), &Store(), DBSHM::kStoreSize), 0);
}

// SetMany writes the narrowed values back into the caller's array. Type 12 turns 2.5 into 2, and
// type 16 turns 40000 into -25536. The ignored key 10000 leaves its 9.5 in place. Because -0
// equals the stored 0, key 3 is not written: its record keeps +0 while the caller's entry stays
// -0.
TEST_F(DBSHMValuesTest, SetManyNarrowsInPlaceOnlyWhatChanged)
{
    Define(1, 12, 100);
    Define(2, 16, 100);
    Define(3, 0, 100, 0, 1);  // holds 0 and never expires: -0 equals it, so it is no change
    uint32_t keys[] = {1, 10000, 2, 3};
    double values[] = {2.5, 9.5, 40000.0, -0.0};
    DBSHM::SetMany(4, keys, values);
    EXPECT_EQ(values[0], 2.0);
    EXPECT_EQ(values[1], 9.5);
    EXPECT_EQ(values[2], -25536.0);
    EXPECT_TRUE(std::signbit(values[3]));
    EXPECT_EQ(Record(1).value, 2.0);
    EXPECT_EQ(Record(2).value, -25536.0);
    EXPECT_FALSE(std::signbit(Record(3).value));
}

TEST_F(DBSHMValuesTest, MultiKeyReadsFlagValidityAndClearExpiredOnes)
{
    Define(1, 0, 100);
    Define(2, 0, 10);
    Define(3, 0, 100);
    // Keys 0 and 10000 are part of the write. Popping 10000 off afterwards leaves four keys for
    // the reads below.
    DBSHM::KeyList list{1, 2, 0, 3, 10000};
    double written[] = {1.5, 2.5, 7.0, 3.5, 7.0};
    list.SetMany(written);
    list.keys().pop_back();
    DBSHM::Invalidate(3);
    // Key 2's 10 ms expiry ran out long before 50 ms. Key 3 was invalidated and key 0 never holds
    // a value, so only key 1 reads as valid. Reading key 2 also clears its expiry.
    AdvanceMs(50);  // key 2 has run out

    double values[4] = {-1, -1, -1, -1};
    uint32_t flags[4] = {9, 9, 9, 9};
    list.GetManyWithValidity(values, flags);
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{1.5, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(flags, flags + 4), (std::vector<uint32_t>{1, 0, 0, 0}));
    EXPECT_EQ(Record(2).expiry, 0u);

    // A temporary one-key list invalidates key 1, so a GetMany over the remaining list then reads
    // it as 0.
    DBSHM::KeyList({1}).InvalidateMany();
    list.GetMany(values);
    EXPECT_EQ(values[0], 0.0);
}

TEST_F(DBSHMValuesTest, AccessorsAndTheReservedOperation)
{
    EXPECT_EQ(DBSHM::GetCreatorPid(), static_cast<uint32_t>(getpid()));
    EXPECT_GT(DBSHM::GetCreatorChannel(), 0u);
    EXPECT_EQ(DBSHM::Reserved(), -1);
    // NowMs is the monotonic clock's count divided by 1,000,000.
    EXPECT_EQ(DBSHM::NowMs(), static_cast<uint64_t>(Platform::Clock::Monotonic().count() / 1000000));
    // After Release, the creator fields read 0. Writes do nothing, and reads return 0 with a
    // zeroed value.
    DBSHM::Release();
    EXPECT_EQ(DBSHM::GetCreatorPid(), 0u);
    EXPECT_EQ(DBSHM::GetCreatorChannel(), 0u);
    DBSHM::Set(1, 1.0);  // unmapped: nothing to write, nothing faults
    double value = -1;
    EXPECT_EQ(DBSHM::GetValue(1, value), 0);
    EXPECT_EQ(value, 0.0);
}

}  // namespace
}  // namespace DBSHMTest
