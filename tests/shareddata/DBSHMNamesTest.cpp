// The name map built from the store's name table.
#include "tests/support/DBSHMFixture.h"

#include <cstring>

namespace DBSHMTest {
namespace {

class DBSHMNamesTest : public DBSHMFixture {};

TEST_F(DBSHMNamesTest, AFreshStoreMapsOnlyTheEmptyName)
{
    ASSERT_EQ(DBSHM::dbshmParameterMap.size(), 1u);
    EXPECT_EQ(DBSHM::dbshmParameterMap.begin()->first, "");
    EXPECT_EQ(DBSHM::dbshmParameterMap.begin()->second, 0u);
}

TEST_F(DBSHMNamesTest, LoadsEntriesUpToTheLastIndexAndKeepsTheFirstKeyOfADuplicate)
{
    Name(0, 5, "Volume");
    Name(1, 6, "Balance");
    Name(2, 7, "Volume");
    Name(3, 8, "Fader");  // beyond the last valid entry
    Store().lastNameIndex = 2;
    DBSHM::RebuildNameMap();
    EXPECT_EQ(DBSHM::dbshmParameterMap.size(), 2u);
    EXPECT_EQ(DBSHM::LookupKey("Volume"), 5u);
    EXPECT_EQ(DBSHM::LookupKey("Balance"), 6u);
    EXPECT_EQ(DBSHM::LookupKey("Fader"), 0u);

    uint32_t key = 99;
    int32_t signedKey = 99;
    EXPECT_TRUE(DBSHM::LookupKey(std::string("Balance"), key));
    EXPECT_EQ(key, 6u);
    EXPECT_TRUE(DBSHM::LookupKey("Volume", key));
    EXPECT_EQ(key, 5u);
    EXPECT_TRUE(DBSHM::LookupKey(std::string("Balance"), signedKey));
    EXPECT_EQ(signedKey, 6);
    key = 99;
    signedKey = 99;
    EXPECT_FALSE(DBSHM::LookupKey("Fader", key));
    EXPECT_EQ(key, 0u);
    EXPECT_FALSE(DBSHM::LookupKey(std::string("Fader"), signedKey));
    EXPECT_EQ(signedKey, 0);
    EXPECT_FALSE(DBSHM::LookupKey(static_cast<const char*>(nullptr), key));
}

// The owner's count and names are outside input to every reader: a count past the table and a
// name without its terminator stay inside the mapping (the sanitizers watch the reads).
TEST_F(DBSHMNamesTest, CountIsClampedToTheTableAndNamesCutAt128Bytes)
{
    std::memset(Store().names[1].name, 'x', sizeof Store().names[1].name);
    Store().names[1].key = 41;
    Store().names[2].key = 0x41414141;  // the bytes right after the unterminated name
    Name(9999, 9999, "Last");
    Store().lastNameIndex = 0xFFFFFFFFu;
    DBSHM::RebuildNameMap();
    EXPECT_EQ(DBSHM::LookupKey(std::string(128, 'x')), 41u);
    EXPECT_EQ(DBSHM::LookupKey("Last"), 9999u);
    EXPECT_EQ(DBSHM::dbshmParameterMap.size(), 3u);  // "", 128 x and "Last"
}

}  // namespace
}  // namespace DBSHMTest
