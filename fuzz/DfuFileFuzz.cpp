// The DFU file check: the Bluetooth module's firmware file from a package, read whole and its
// suffix, CRC and tag checked, with its information printed as the installer does.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "bootloader/install/DfuImage.h"
#include "platform/DeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const char kFilePath[] = "/fs/etfs/temp/bluetooth.dfu";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("dfu_file");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::WriteHostFile(Platform::MapPath(kFilePath), data, size);
    size_t bodyLength = 0;
    Boot::DfuFile file = Boot::LoadDfuFile(kFilePath, bodyLength, false);
    if (file) {
        if (bodyLength + Boot::kDfuSuffixLength != size || bodyLength < Boot::kDfuTagLength) {
            Fuzz::Finding("a body of " + std::to_string(bodyLength) + " bytes taken from a file of " +
                          std::to_string(size));
        }
    } else if (bodyLength != 0) {
        Fuzz::Finding("a refused file with a body length");
    }
    return 0;
}
