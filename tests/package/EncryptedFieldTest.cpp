// The password and part-number blocks of the header.

#include "tests/package/PackageFixture.h"
#include "tests/package/PackageTestSupport.h"

namespace PackageTests {
namespace {

using Boot::InstallPackage;

// Each test gets a package with no components, loaded in SetUp, because CheckEncryptedField
// refuses every block while nothing is loaded.
class PackageEncryptedField : public PackageFixture {
protected:
    void SetUp() override
    {
        PackageFixture::SetUp();
        package_.Load(WritePackage(NewWriter()));
        ASSERT_TRUE(package_.IsLoaded());
    }

    // The length defaults to the 128 bytes of a whole block; the refusal test passes 64, 0 and
    // -128 instead.
    bool Check(const std::string& expected, const std::string& block, int length = 128)
    {
        return package_.CheckEncryptedField(expected, reinterpret_cast<const unsigned char*>(block.data()), length);
    }

    InstallPackage package_{""};
};

TEST_F(PackageEncryptedField, TheTextUpToTheFirstZeroByteMustMatchExactly)
{
    using namespace std::string_literals;
    const std::string key = Boot::PackageSettings::PackageKey();
    struct Case {
        std::string plaintext;
        std::string entered;
        bool accepted;
    } cases[] = {
        {"Secret", "Secret", true},
        {"Secret", "secret", false},
        {"Secret", "Secre", false},
        {"Secret", "Secret ", false},
        {"Secret", "", false},
        {"", "", true},
        {"", "x", false},
        {"\0abc"s, "", true},
        {"abc\0def"s, "abc", true},
        {"abc\0def"s, "abcdef", false},
        {"abc\0def"s, "abc\0def"s, false},
        {std::string(117, 'p'), std::string(117, 'p'), true},
    };
    // Only the decrypted text up to its first zero byte counts, and the entered text must equal it
    // whole: "abc\0def" opens for "abc", but not for "abcdef" or for the same string with its zero
    // byte.
    for (const Case& c : cases) {
        EXPECT_EQ(c.accepted, Check(c.entered, EncryptBlock(c.plaintext, key)))
            << "block \"" << c.plaintext << "\" entered \"" << c.entered << "\"";
    }
}

TEST_F(PackageEncryptedField, ThePartNumberLockTakesOnlyTheBuildsPartNumber)
{
    const std::string key = Boot::PackageSettings::PackageKey();
    const std::string lock = Boot::PackageSettings::LockPartNumber();
    EXPECT_TRUE(Check(lock, EncryptBlock(lock, key)));
    std::string other = lock;
    // Only the last character changes, to '9' unless it already is one, so the block differs from
    // the lock in a single byte.
    other.back() = other.back() == '9' ? '8' : '9';
    EXPECT_FALSE(Check(lock, EncryptBlock(other, key)));
    // A prefix of the lock, its first nine characters, is refused as well.
    EXPECT_FALSE(Check(lock, EncryptBlock(lock.substr(0, 9), key)));
}

TEST_F(PackageEncryptedField, BlocksThatDoNotOpenAreRefused)
{
    const std::string key = Boot::PackageSettings::PackageKey();
    EXPECT_FALSE(Check("Secret", EncryptBlock("Secret", OtherKeyText())));
    EXPECT_FALSE(Check("Secret", RandomBytes(128, 9)));
    EXPECT_FALSE(Check("x", std::string(128, '\0')));
    const std::string block = EncryptBlock("Secret", key);
    // Any length but 128 is refused, zero and negative ones included, even for a block that opens
    // at 128.
    EXPECT_FALSE(Check("Secret", block, 64));
    EXPECT_FALSE(Check("Secret", block, 0));
    EXPECT_FALSE(Check("Secret", block, -128));

    // A package that never loaded refuses a block that opens for a loaded one.
    InstallPackage notLoaded("");
    EXPECT_FALSE(notLoaded.CheckEncryptedField("Secret", reinterpret_cast<const unsigned char*>(block.data()), 128));
}

}  // namespace
}  // namespace PackageTests
