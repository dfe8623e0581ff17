// The PIC flasher reading what comes back over SPI: a chip on "/dev/spi0" whose every received
// byte is the input's, while the flasher programs an image and asks the loader's queries.
//
// Input: a byte choosing the image (one block, two runs of blocks, data ending on a block
// boundary) and whether the four queries are asked after it, then the bytes the chip drives
// onto the bus, exchange after exchange (0xFF, nobody driving, once they run out). The flasher
// may only report success after the verification's poll came back as ">>" with its own CRC,
// and every frame it sends carries a good CRC.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "bootloader/install/PicFlasher.h"
#include "platform/Devices.h"
#include "platform/PhysicalMemory.h"
#include "platform/Spi.h"
#include "platform/simulation/SpiMasterDevice.h"
#include "platform/simulation/SpiPeripheral.h"
#include "tests/support/PicHex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kOtherOutputs = 0x00000120;  // the power hold and another output of port 0
constexpr uint32_t kPicPins = Boot::kPicResetBit | Boot::kPicChipSelectBit;

// Drives the input's bytes onto the bus and keeps every exchange.
class ReplayingChip : public Platform::SpiPeripheral {
public:
    ReplayingChip(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    void Exchange(uint32_t, const Platform::SpiConfig&, const uint8_t* send, uint8_t* receive, size_t length) override
    {
        sent.emplace_back(send, send + length);
        for (size_t i = 0; i < length && position_ < size_; ++i) {
            receive[i] = data_[position_++];
        }
        received.emplace_back(receive, receive + length);
    }

    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::vector<uint8_t>> received;

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

std::string Image(int choice)
{
    using TestSupport::DataRecord;
    using TestSupport::Pattern;
    std::vector<std::string> records;
    switch (choice) {
    case 0: records.push_back(DataRecord(0x2400, Pattern(16, 1))); break;
    case 1:
        for (uint16_t at = 0x2400; at < 0x2600; at += 32) {
            records.push_back(DataRecord(at, Pattern(32, static_cast<uint8_t>(at >> 5))));
        }
        records.push_back(DataRecord(0x3000, Pattern(7, 2)));
        break;
    default:
        for (uint16_t at = 0x2400; at < 0x2500; at += 64) {
            records.push_back(DataRecord(at, Pattern(64, static_cast<uint8_t>(at >> 6))));
        }
        break;
    }
    return TestSupport::HexImage(records);
}

bool GoodCrc(const std::vector<uint8_t>& frame)
{
    if (frame.size() < 3) {
        return false;
    }
    const uint16_t crc = Boot::PicCrc16Update(frame.data(), frame.size() - 2, 0xFFFF);
    return frame[frame.size() - 2] == (crc >> 8) && frame[frame.size() - 1] == (crc & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("pic_replies");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t choice = data[0];
    Fuzz::ScratchDevice::ResetDevice();
    Platform::PhysicalMemory::SetWord(Boot::kPicGpioOutput, kOtherOutputs);
    auto chip = std::make_shared<ReplayingChip>(data + 1, size - 1);
    auto master = std::make_shared<Platform::SpiMasterDevice>(Boot::kPicSpiPath);
    master->Attach(chip);
    Platform::DeviceRegistry::Register(Boot::kPicSpiPath, master);

    const int descriptor = Boot::PicSpiOpen();
    if (descriptor <= 0) {
        Fuzz::Finding("the PIC's SPI link does not open");
    }
    const std::string image = Image(choice % 3);
    const int result = Boot::PicProgramHex(descriptor, image.data(), image.size());
    if (result != 1 && result != -1) {
        Fuzz::Finding("PicProgramHex returned " + std::to_string(result));
    }
    if (result == 1) {
        // The last exchange was the poll that answered the verification.
        const std::vector<uint8_t>& reply = chip->received.back();
        if (reply.size() != 5 || reply[0] != Boot::kPicVerifyCode || reply[1] != Boot::kPicVerifyAccepted ||
            reply[2] != Boot::kPicVerifyAccepted || !GoodCrc(reply)) {
            Fuzz::Finding("an image was reported written without the PIC's \">>\"");
        }
    }
    if (choice & 0x80) {
        int (*const queries[])(int, uint16_t*) = {Boot::PicQueryCode4, Boot::PicQueryCode2, Boot::PicQueryCode18,
                                                 Boot::PicQueryCode8};
        for (auto query : queries) {
            uint16_t value = 0xBEEF;
            const int answer = query(descriptor, &value);
            if ((answer != 1 && answer != -1) || (answer == -1 && value != 0)) {
                Fuzz::Finding("a query answered " + std::to_string(answer) + " with value " + std::to_string(value));
            }
        }
    }
    for (const std::vector<uint8_t>& frame : chip->sent) {
        if (!GoodCrc(frame)) {
            Fuzz::Finding("a frame went out with a bad CRC");
        }
    }
    if ((Platform::PhysicalMemory::GetWord(Boot::kPicGpioOutput) & ~kPicPins) != kOtherOutputs) {
        Fuzz::Finding("the flasher changed other outputs of port 0");
    }
    Platform::SpiClose(descriptor);
    return 0;
}
