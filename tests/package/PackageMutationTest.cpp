// One changed byte of a package fails exactly the check that guards it.

#include "tests/package/PackageFixture.h"
#include "tests/package/PackageTestSupport.h"

namespace PackageTests {
namespace {

// Writes one signed package with a password, a part-number lock and three components, reads it
// back as the reference bytes, and then, for each case, flips the lowest bit of one byte in a
// copy, writes the copy to a file of its own and runs the fixture's checks on it. The "nothing
// changed" row shows that every check passes on the untouched package. A broken magic stops
// loading, and with it every other check. Header and entry bytes fail the signature, and the
// encrypted blocks also fail their own field check. Entry sizes, offsets and CRCs also fail the
// component check, while component data fails only that check, since the signature does not reach
// past the signature block.
class PackageMutation : public PackageFixture {};

TEST_F(PackageMutation, EachRegionIsGuardedByItsCheck)
{
    const std::string password = "pass word";
    Ov1Pack::PackageWriter writer = NewWriter();
    writer.SetHardwareFamily(2);
    writer.SetPassword(password);
    writer.SetPartNumberLock(Boot::PackageSettings::LockPartNumber());
    writer.AddBytes(3, 0x10, 1, RandomBytes(5000, 21));
    writer.AddBytes(4, 0x20, 1, RandomBytes(7000, 22));
    writer.AddBytes(5, 0x30, 0, RandomBytes(3000, 23));
    const std::string original = ReadHostFile(Host(WritePackage(writer, "/mnt/stick/original.ov1")));

    // The header is 664 bytes and each entry 32, so 664 + 32 = 696 is the start of the second of
    // the three entries.
    const size_t entry = 664 + 32;           // the middle entry
    // 664 + 3 × 32 = 760, straight after the third entry.
    const size_t signature = 664 + 3 * 32;   // the signature block
    // The signature block is 128 bytes, so the component data starts at 760 + 128 = 888.
    const size_t data = signature + 128;     // the first component's data

    struct Case {
        const char* region;
        size_t offset;
        // The expected result of each check; a case with offset npos leaves the copy untouched.
        bool loaded, signature, components, password, lock;
    } cases[] = {
        {"nothing changed", std::string::npos, true, true, true, true, true},
        {"magic", 0, false, false, false, false, false},
        {"word 4", 5, true, false, true, true, true},
        {"hardware family", 8, true, false, true, true, true},
        {"word 12", 15, true, false, true, true, true},
        {"flags", 16, true, false, true, true, true},
        {"password block", 20 + 70, true, false, true, false, true},
        {"part-number block", 148 + 5, true, false, true, true, false},
        {"reserved, first byte", 276, true, false, true, true, true},
        {"reserved, middle", 470, true, false, true, true, true},
        {"reserved, last byte", 659, true, false, true, true, true},
        // 3 becomes 2: the signature is looked for where the third entry is.
        {"count", 660, true, false, true, true, true},
        {"entry type", entry + 0, true, false, true, true, true},
        {"entry version", entry + 4, true, false, true, true, true},
        {"entry data type", entry + 8, true, false, true, true, true},
        {"entry size", entry + 12, true, false, false, true, true},
        {"entry size, high byte", entry + 19, true, false, false, true, true},
        {"entry offset", entry + 20, true, false, false, true, true},
        {"entry offset, high byte", entry + 27, true, false, false, true, true},
        {"entry CRC", entry + 30, true, false, false, true, true},
        {"signature", signature + 64, true, false, true, true, true},
        {"data, first byte", data, true, true, false, true, true},
        {"data, last byte", original.size() - 1, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        std::string changed = original;
        if (c.offset != std::string::npos) {
            // XOR with 0x01 flips only the lowest bit, so the count 3 at offset 660 reads as 2.
            changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x01);
        }
        // Each case starts again from the reference bytes and overwrites the same file, so only
        // one byte differs at a time.
        WriteFile("/mnt/stick/changed.ov1", changed);
        // The right password is given and the lock takes its default, so those checks fail only
        // when their own block was changed.
        Checks checks = RunChecks("/mnt/stick/changed.ov1", password);
        EXPECT_EQ(c.loaded, checks.loaded) << c.region;
        EXPECT_EQ(c.signature, checks.signature) << c.region;
        EXPECT_EQ(c.components, checks.components) << c.region;
        EXPECT_EQ(c.password, checks.password) << c.region;
        EXPECT_EQ(c.lock, checks.lock) << c.region;
    }
}

}  // namespace
}  // namespace PackageTests
