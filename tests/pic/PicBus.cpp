/*
 * Builds the simulated bus around a scripted PIC: the constructor seeds the output register,
 * installs the power circuit, attaches the PIC to a master that counts its opens, and registers
 * that master under its path. Blocks and VerifyFrame read back the requests that the PIC recorded.
 */
#include "tests/pic/PicBus.h"

#include "bootloader/install/PicFlasher.h"
#include "platform/Devices.h"
#include "platform/PhysicalMemory.h"
#include "platform/simulation/PowerCircuit.h"

namespace PicTests {

int PicBus::Master::Open(int flags)
{
    int result = SpiMasterDevice::Open(flags);
    // Only opens that succeed, with result 0, are counted.
    if (result == 0) {
        ++opens;
    }
    return result;
}

PicBus::PicBus()
{
    Platform::PhysicalMemory::SetWord(Boot::kPicGpioOutput, kOutputsAtStart);
    Platform::PowerCircuit::Install();
    master = std::make_shared<Master>();
    pic = std::make_shared<ScriptedPic>();
    master->Attach(pic);
    Platform::DeviceRegistry::Register(master->Path(), master);
}

std::vector<PicBus::Block> PicBus::Blocks() const
{
    std::vector<Block> blocks;
    for (const Bytes& frame : pic->Requests(Boot::kPicWriteCode)) {
        // Only write frames of full length, with data and CRC, count as blocks; the address is
        // bytes 2 and 3, high byte first (0x2A, 0x05 gives 0x2A05), and the data runs from the end
        // of the header to the write length, which leaves the CRC out.
        if (frame.size() == Boot::kPicWriteLength + Boot::kPicCrcLength) {
            blocks.push_back(
                {static_cast<uint16_t>(frame[2] << 8 | frame[3]),
                 Bytes(frame.begin() + Boot::kPicWriteHeaderLength, frame.begin() + Boot::kPicWriteLength)});
        }
    }
    return blocks;
}

Bytes PicBus::VerifyFrame() const
{
    const std::vector<Bytes> frames = pic->Requests(Boot::kPicVerifyCode);
    // When there are several verification frames, only the last one is kept.
    return frames.empty() ? Bytes() : frames.back();
}

}  // namespace PicTests
