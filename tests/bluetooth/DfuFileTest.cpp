// DFU image files: the suffix and its CRC as DfuWriteFile makes them, and which files LoadDfuFile
// takes, with what it prints.

#include "bootloader/install/DfuImage.h"
#include "tests/support/BcspWire.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/DfuBody.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace BluetoothTest {
namespace {

// The reflected CRC-32 from 0xFFFFFFFF without the final XOR, bit by bit.
uint32_t FileCrc(const Bytes& data)
{
    // The register starts at all ones, each byte is XORed into its low bits, and eight shifts
    // follow, folding in the reflected polynomial whenever a one falls out.
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
        }
    }
    // No final inversion is applied, so the standard CRC-32 is the complement of this value, which
    // is what the first test checks.
    return crc;
}

using TestSupport::DfuBody;

constexpr const char* kInfo = "module build 1234 release firmware";

// The path that every test writes and loads; SetUp creates its folder.
constexpr const char* kPath = "/tmp/bluetooth.dfu";

class DfuFileTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Creates the folder that kPath lives in, so that DfuWriteFile can create the file there.
        MakeFolder("/tmp");
    }

    // The release defaults to 0x1234; it is printed back as "Firmware ID:   04d2" because its hex
    // digits "1234" are read as decimal 1234, which is 0x04d2.
    void Write(const Bytes& body, uint16_t release = 0x1234)
    {
        ASSERT_EQ(0, Boot::DfuWriteFile(kPath, body.data(), body.size(), release, 0x0002, 0x0A12));
    }
    Bytes File() const
    {
        const std::string text = ReadFile(kPath);
        // The whole file, body and 16-byte suffix together.
        return Bytes(text.begin(), text.end());
    }
    // Changes a suffix byte and makes the CRC right again.
    void PatchSuffix(size_t offset, uint8_t value)
    {
        Bytes file = File();
        // Suffix layout, as WriteFileAppendsAFreshSuffix shows it: three little-endian 16-bit
        // values at 0, 2 and 4, the version 0x0100 at 6, "UFD" at 8, the length 16 at 11, and the
        // CRC at 12.
        const size_t suffix = file.size() - 16;
        file[suffix + offset] = value;
        // The CRC covers everything except its own 4 bytes and is stored least significant byte
        // first, so after a patch only the changed field can make the file fail.
        const uint32_t crc = FileCrc(Bytes(file.begin(), file.end() - 4));
        for (int i = 0; i < 4; ++i) {
            file[suffix + 12 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
        }
        WriteFile(kPath, std::string(file.begin(), file.end()));
    }
};

TEST(DfuCrcTest, FileCrcIsTheReflectedCrc32WithoutFinalXor)
{
    // The test's own CRC against the catalogued check value of CRC-32 (which inverts at the end).
    EXPECT_EQ(0xCBF43926u, ~FileCrc(Text("123456789")));
    // Twelve bytes long, like a suffix without its CRC; "123" followed by these bytes spells
    // "123456789ABCDEF".
    const Bytes suffix = Text("456789ABCDEF");
    EXPECT_EQ(FileCrc(Text("123456789ABCDEF")), Boot::DfuSuffixCrc(Text("123").data(), 3, suffix.data()));
    // An empty body: only the suffix's first 12 bytes count.
    EXPECT_EQ(FileCrc(suffix), Boot::DfuSuffixCrc(nullptr, 0, suffix.data()));
}

TEST_F(DfuFileTest, WriteFileAppendsAFreshSuffix)
{
    const Bytes body = DfuBody(kInfo, 40, "CSR-dfu1");
    ASSERT_EQ(0, Boot::DfuWriteFile(kPath, body.data(), body.size(), 0x0102, 0x0304, 0x0506));
    // Each value is written low byte first (0x0102 becomes 02 01), followed by version 0x0100,
    // "UFD" and length 16.
    Bytes expected = Concat({body, {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x00, 0x01, 'U', 'F', 'D', 16}});
    const uint32_t crc = FileCrc(expected);
    // The CRC of the body plus the first 12 suffix bytes is appended low byte first.
    expected.insert(expected.end(), {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                                     static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)});
    EXPECT_EQ(expected, File());
    // A folder that does not exist makes the write fail with 1.
    EXPECT_EQ(1, Boot::DfuWriteFile("/no/such/folder/x.dfu", body.data(), body.size(), 1, 2, 3));
}

TEST_F(DfuFileTest, LoadTakesOnlyWellFormedFiles)
{
    // Each expected line must appear in stdout as the end of a line, and fault must start with the
    // given text.
    struct Case {
        const char* name;
        std::function<void()> make;
        bool accepted;
        std::vector<std::string> lines;
        std::string fault;  // the reason for the install log, at its start
    };
    // A 120-byte body that carries the default tag; the good case expects it to print as CSR-dfu2.
    const Bytes good = DfuBody(kInfo, 120);
    const Case cases[] = {
        {"good file",
         [&] { Write(good); },
         true,
         {"Firmware ID:   04d2", "Firmware type: CSR-dfu2", "Firmware info: module build 1234 release firmware",
          "Firmware size: 120", "Firmware file: OK"},
         ""},
        {"16-byte file",
         [&] { Write({}); },
         false,
         {"Firmware type: ", "Firmware info: ", "Firmware size: 0", "Firmware file: *** BROKEN ***"},
         "the firmware body starts with neither \"CSR-dfu1\" nor \"CSR-dfu2\""},
        {"body shorter than its tag",
         [&] { Write(Text("CSR-df")); },
         false,
         {"Firmware type: CSR-df", "Firmware info: ", "Firmware file: *** BROKEN ***"},
         "the firmware body starts with neither"},
        {"bad version",
         [&] {
             Write(good);
             // PatchSuffix recomputes the CRC, so only the version check can reject this file.
             PatchSuffix(7, 0x02);
         },
         false,
         {"Firmware file: *** BROKEN ***"},
         "the suffix's DFU version is 0x0200, not 0x0100"},
        {"bad signature",
         [&] {
             Write(good);
             PatchSuffix(8, 'V');
         },
         false,
         {"Firmware file: *** BROKEN ***"},
         "no \"UFD\" signature in the last 16 bytes"},
        {"wrong suffix length",
         [&] {
             Write(good);
             // The length byte at offset 11 becomes 20 while the CRC stays valid.
             PatchSuffix(11, 20);
         },
         false,
         {"Firmware file: *** BROKEN ***"},
         "the suffix length (bLength) is 20, not 16"},
        {"no suffix",
         [&] { WriteFile(kPath, std::string(good.begin(), good.end())); },
         false,
         {"Firmware file: *** BROKEN ***"},
         "no \"UFD\" signature in the last 16 bytes"},
        {"cut short",
         [&] {
             Write(good);
             Bytes file = File();
             // Dropping 7 of the 136 bytes makes the last 16 start at offset 113, so positions 8
             // to 10 of that window hold suffix bytes 1 to 3 rather than "UFD".
             WriteFile(kPath, std::string(file.begin(), file.end() - 7));
         },
         false,
         {"Firmware file: *** BROKEN ***"},
         "no \"UFD\" signature in the last 16 bytes: the file has no DFU suffix, or is cut short"},
        {"bad CRC",
         [&] {
             Write(good);
             Bytes file = File();
             // Byte 50 lies inside the 120-byte body, so signature, version and length all stay
             // intact and only the CRC check fails.
             file[50] ^= 0x01;
             WriteFile(kPath, std::string(file.begin(), file.end()));
         },
         false,
         {"Firmware file: *** BROKEN ***"},
         "the suffix's CRC is 0x"},
        {"bad tag",
         [&] { Write(DfuBody(kInfo, 120, "CSR-dfu3")); },
         false,
         {"Firmware type: CSR-dfu3", "Firmware file: *** BROKEN ***"},
         "the firmware body starts with neither"},
        {"shorter than a suffix",
         [&] { WriteFile(kPath, "CSR-dfu1 short"); },
         false,
         {"Broken file /tmp/bluetooth.dfu"},
         "the file has 14 bytes, fewer than its 16-byte DFU suffix"},
        {"missing file", [] {}, false, {"Can't open file /tmp/bluetooth.dfu"}, "cannot open /tmp/bluetooth.dfu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file; the missing-file case relies on this.
        std::remove(Host(kPath).c_str());
        c.make();
        // Both outputs start at values LoadDfuFile must overwrite: the length becomes 0 on
        // rejection, and the fault is cleared on success.
        size_t bodyLength = 99;
        TestSupport::StdoutCapture capture;
        std::string fault = "not cleared";
        Boot::DfuFile file = Boot::LoadDfuFile(kPath, bodyLength, false, &fault);
        const std::string text = capture.Text();
        EXPECT_EQ(c.accepted, file != nullptr);
        EXPECT_EQ(c.fault.empty(), fault.empty()) << fault;
        // A find result of 0 means the expected text is a prefix; an empty expectation matches at
        // 0 as well.
        EXPECT_EQ(0u, fault.find(c.fault)) << fault;
        EXPECT_EQ(c.accepted ? good.size() : 0u, bodyLength);
        if (file) {
            // An accepted file yields exactly the body bytes, without the suffix.
            EXPECT_EQ(good, Bytes(file.get(), file.get() + bodyLength));
        }
        for (const std::string& line : c.lines) {
            EXPECT_NE(std::string::npos, text.find(line + "\n")) << line << "\nin:\n" << text;
        }
    }
}

TEST_F(DfuFileTest, PrintsOnlyFromTheBodyAndNothingWhenQuiet)
{
    struct Case {
        const char* name;
        Bytes body;
        uint16_t release;
        bool quiet;
        std::string text;
    };
    const Case cases[] = {
        // The info stops at the body's end, never running into the suffix.
        {"info cut by the body's end", DfuBody("ABCDEFGH", 20, "CSR-dfu1"), 0x0042, false,
         "Firmware ID:   002a\nFirmware type: CSR-dfu1\nFirmware info: ABCD\nFirmware size: 20\nFirmware file: OK\n"},
        {"info at most 57 characters", DfuBody(std::string(70, 'i'), 100, "CSR-dfu1"), 0x0009, false,
         "Firmware ID:   0009\nFirmware type: CSR-dfu1\nFirmware info: " + std::string(57, 'i') +
             "\nFirmware size: 100\nFirmware file: OK\n"},
        // Hexadecimal digits read back as decimal stop at the first letter.
        {"release with letters", DfuBody("", 24, "CSR-dfu1"), 0x12AB, false,
         "Firmware ID:   000c\nFirmware type: CSR-dfu1\nFirmware info: \nFirmware size: 24\n"
         "Firmware file: OK\n"},
        {"quiet", DfuBody(kInfo, 24, "CSR-dfu1"), 0x1234, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Release 0x0042 reads as decimal 42, printed as 002a, and 0x12AB reads as 12, printed as
        // 000c.
        Write(c.body, c.release);
        size_t bodyLength = 0;
        TestSupport::StdoutCapture capture;
        // A quiet load must still succeed while printing nothing at all.
        EXPECT_TRUE(Boot::LoadDfuFile(kPath, bodyLength, c.quiet));
        EXPECT_EQ(c.text, capture.Text());
    }
}

}  // namespace
}  // namespace BluetoothTest
