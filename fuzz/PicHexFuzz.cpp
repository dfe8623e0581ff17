// The PIC flasher's Intel HEX reader: the image from a package component, checked whole and then
// programmed into the simulated PIC on "/dev/spi0" (the product's frames, the simulated loader's
// answers), from a buffer that ends where the image does.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "bootloader/install/PicFlasher.h"
#include "platform/Devices.h"
#include "platform/PhysicalMemory.h"
#include "platform/Spi.h"
#include "platform/simulation/PicLoader.h"
#include "platform/simulation/SpiMasterDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Outputs of port 0 besides the PIC's pins (the power hold among them): the flasher must leave
// them as they are.
constexpr uint32_t kOtherOutputs = 0x00000120;
constexpr uint32_t kPicPins = Boot::kPicResetBit | Boot::kPicChipSelectBit;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("pic_hex");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::ScratchDevice::ResetDevice();
    Platform::PhysicalMemory::SetWord(Boot::kPicGpioOutput, kOtherOutputs);
    auto pic = std::make_shared<Platform::PicLoader>();
    auto master = std::make_shared<Platform::SpiMasterDevice>(Platform::PicLoader::kSpiPath);
    master->Attach(pic);
    Platform::DeviceRegistry::Register(Platform::PicLoader::kSpiPath, master);
    Platform::PicLoader::ConnectPins(pic);

    const int descriptor = Boot::PicSpiOpen();
    if (descriptor <= 0) {
        Fuzz::Finding("the PIC's SPI link does not open");
    }
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    std::memcpy(text.get(), data, size);
    const int result = Boot::PicProgramHex(descriptor, text.get(), size);
    if (result != 1 && result != -1) {
        Fuzz::Finding("PicProgramHex returned " + std::to_string(result));
    }
    if (result == 1 && pic->Erases() != 1) {
        Fuzz::Finding("an image was confirmed after " + std::to_string(pic->Erases()) + " erases");
    }
    const uint32_t outputs = Platform::PhysicalMemory::GetWord(Boot::kPicGpioOutput);
    if ((outputs & ~kPicPins) != kOtherOutputs) {
        Fuzz::Finding("the flasher changed other outputs of port 0");
    }
    Platform::SpiClose(descriptor);
    Platform::PicLoader::ConnectPins(nullptr);
    return 0;
}
