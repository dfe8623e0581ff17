// demo-firmware: writes the firmware files of the demonstration package that scripts/run.sh
// builds, from the same builders the firmware installers' tests take theirs from.
//   demo-firmware pic <path>   an Intel HEX image of 1.5 KiB of application code at 0x2400
//   demo-firmware dfu <path>   a DFU file for the Bluetooth module whose body names build 1300
// The path is a device path (under DEVICE_ROOT). Exit status 0, or 1 with a line on stderr.

#include "CoreSystem/Utilities.h"
#include "bootloader/install/DfuImage.h"
#include "tests/support/DfuBody.h"
#include "tests/support/PicHex.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kApplicationStart = 0x2400;
constexpr uint16_t kApplicationEnd = 0x2A00;
constexpr size_t kRecordBytes = 16;

std::string PicImage()
{
    std::vector<std::string> records;
    for (uint16_t address = kApplicationStart; address < kApplicationEnd; address += kRecordBytes) {
        records.push_back(TestSupport::DataRecord(
            address, TestSupport::Pattern(kRecordBytes, static_cast<uint8_t>(address >> 4))));
    }
    return TestSupport::HexImage(records);
}

int WritePic(const std::string& path)
{
    const std::string image = PicImage();
    if (!CoreSystem::Utilities::ReplaceFile(path, image.data(), image.size(), 0644)) {
        std::fprintf(stderr, "demo-firmware: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

int WriteDfu(const std::string& path)
{
    // The tag and info (73 bytes) and 4000 bytes of code; release 1.00 for product 1 of vendor 0x0A12.
    const std::vector<uint8_t> body = TestSupport::DfuBody("demonstration firmware build 1300", 4073);
    if (Boot::DfuWriteFile(path, body.data(), body.size(), 0x0100, 0x0001, 0x0A12) != 0) {
        std::fprintf(stderr, "demo-firmware: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc == 3 ? argv[1] : "";
    if (kind == "pic") {
        return WritePic(argv[2]);
    }
    if (kind == "dfu") {
        return WriteDfu(argv[2]);
    }
    std::fprintf(stderr, "usage: demo-firmware pic|dfu <device path>\n");
    return 1;
}
