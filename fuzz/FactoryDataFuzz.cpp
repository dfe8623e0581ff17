// The factory data as the hardware manager reads it: the three data blocks of both banks of the
// boot-flash driver "/dev/iplctl" and the boot-data region, on M2, E2 or iMX35, through every
// identity getter, and written back.
//
// Input: a flags byte, then the new bank's blocks 1 to 3, the legacy bank's blocks 1 to 3 (256
// bytes each) and the 80-byte boot-data region; what the input lacks reads as erased (0xFF).
// Flags: bits 0-1 the family (M2, E2, iMX35, none); bits 2 and 3 put the right check value
// into the new bank's block 1 and block 2 (at the length the block gives), bit 4 into the
// boot-data region (with its magic), so that the readers behind the checks are reached too;
// bit 5 makes the new bank's block 1 fail, bit 6 the legacy bank's; bit 7 writes the blocks
// back (WriteDataBlock) and reads them again.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "CoreSystem/CRC32.h"
#include "CoreSystem/HardwareManager.h"
#include "platform/Devices.h"
#include "platform/PhysicalMemory.h"
#include "platform/simulation/BootFlashDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Manager = CoreSystem::Hardware::Manager;
using Flash = Platform::BootFlashDevice;
constexpr size_t kBlock = Flash::kBlockSize;
constexpr size_t kRegion = Manager::kBootDataSize;

uint32_t CheckValue(const std::vector<uint8_t>& bytes, size_t length)
{
    CoreSystem::CRC32 crc;
    return crc.Compute(crc.StartValue(), bytes.data(), length);
}

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The next count bytes of the input, 0xFF past its end.
std::vector<uint8_t> Take(const uint8_t*& data, size_t& size, size_t count)
{
    std::vector<uint8_t> bytes(count, 0xFF);
    const size_t taken = size < count ? size : count;
    std::copy(data, data + taken, bytes.begin());
    data += taken;
    size -= taken;
    return bytes;
}

const CoreSystem::Hardware::DataBlockEnum kBlocks[] = {CoreSystem::Hardware::eDataBlock1,
                                                      CoreSystem::Hardware::eDataBlock2,
                                                      CoreSystem::Hardware::eDataBlock3};

// Every getter, twice: the second answers from the cache and must give the same.
std::string Identity()
{
    std::string text;
    auto add = [&text](long long value) { text += std::to_string(value) + " "; };
    add(Manager::GetHardwareFamily());
    add(Manager::GetDisplayType());
    add(Manager::GetSerialNumber());
    add(Manager::GetPartNumber());
    add(static_cast<long long>(Manager::GetMACAddress()));
    add(Manager::GetDisplaySize());
    add(Manager::GetDataBlockWord62(1));
    int (*const features[])() = {
        Manager::GetFactoryWord10, Manager::GetFactoryWord12, Manager::GetFactoryWord13, Manager::GetFactoryWord14,
        Manager::GetFactoryWord15, Manager::GetFactoryWord16, Manager::GetFactoryWord17, Manager::GetFactoryWord18,
        Manager::GetFactoryWord19, Manager::GetFactoryWord20, Manager::GetFactoryWord21, Manager::GetFactoryWord22,
        Manager::GetFactoryWord23, Manager::GetFactoryWord24, Manager::GetFactoryWord25, Manager::GetFactoryWord26,
        Manager::GetFactoryWord27, Manager::GetFactoryWord28, Manager::GetFactoryWord29, Manager::GetFactoryWord31,
        Manager::GetFactoryWord32, Manager::GetFactoryWord33};
    for (auto feature : features) {
        add(feature());
    }
    const std::string mac = Manager::GetMACAddressString();
    if (mac.size() != 17) {
        Fuzz::Finding("MAC text \"" + mac + "\" is not six bytes");
    }
    text += mac + " ";
    const std::vector<CoreSystem::Hardware::PortInfo> ports = Manager::GetPortList();
    // At most 31 entries from block 2 (8k below a length of at most 248), 12 built in.
    if (ports.size() > 31) {
        Fuzz::Finding("a port list of " + std::to_string(ports.size()) + " entries");
    }
    for (const CoreSystem::Hardware::PortInfo& port : ports) {
        if (port.number < 0 || port.number > 15 || port.type < 0 || port.type > 4 || port.mode < 0 || port.mode > 2) {
            Fuzz::Finding("a port entry out of its ranges");
        }
        add(port.number);
        add(port.type);
        add(port.mode);
    }
    for (CoreSystem::Hardware::DataBlockEnum block : kBlocks) {
        add(Manager::IsDataBlockValid(block));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("factory_data");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = data[0];
    ++data;
    --size;
    static const char* const kFamilies[] = {"M2", "E2", "iMX35", nullptr};
    const char* family = kFamilies[flags & 3];
    if (family) {
        setenv("DEVICEFAMILY", family, 1);
    } else {
        unsetenv("DEVICEFAMILY");
    }
    Fuzz::ScratchDevice::ResetDevice();

    std::vector<std::vector<uint8_t>> newBank;
    std::vector<std::vector<uint8_t>> legacy;
    for (int i = 0; i < 3; ++i) {
        newBank.push_back(Take(data, size, kBlock));
    }
    for (int i = 0; i < 3; ++i) {
        legacy.push_back(Take(data, size, kBlock));
    }
    std::vector<uint8_t> region = Take(data, size, kRegion);
    if (flags & 0x04) {
        PutWord(newBank[0], 252, CheckValue(newBank[0], 252));
    }
    if (flags & 0x08) {
        const uint32_t length = WordAt(newBank[1], 0) % 249;
        PutWord(newBank[1], 0, length);
        PutWord(newBank[1], length, CheckValue(newBank[1], length));
    }
    if (flags & 0x10) {
        PutWord(region, 0, Manager::kBootDataMagic);
        const uint32_t count = WordAt(region, 4) % (Manager::kBootDataMaxCount + 1);
        PutWord(region, 4, count);
        PutWord(region, 76, CheckValue(region, count * 4));
    }

    auto flash = std::make_shared<Flash>();
    Platform::DeviceRegistry::Register(Flash::kPath, flash);
    for (int block = 1; block <= 3; ++block) {
        flash->SetBlock(Flash::Bank::NewNor, block, newBank[static_cast<size_t>(block - 1)]);
        flash->SetBlock(Flash::Bank::Legacy, block, legacy[static_cast<size_t>(block - 1)]);
    }
    if (flags & 0x20) {
        flash->FailBlock(Flash::Bank::NewNor, 1);
    }
    if (flags & 0x40) {
        flash->FailBlock(Flash::Bank::Legacy, 1);
    }
    Platform::PhysicalMemory::SetBytes(Manager::kBootDataAddress, region.data(), region.size());

    const std::string first = Identity();
    if (Identity() != first) {
        Fuzz::Finding("the identity read twice differs");
    }

    if (flags & 0x80) {
        for (size_t i = 0; i < 3; ++i) {
            const int result = Manager::WriteDataBlock(kBlocks[i], newBank[i]);
            if (result == 0 && family != nullptr && std::string(family) != "iMX35" &&
                Manager::ValidateDataBlock(kBlocks[i], newBank[i]) &&
                Manager::ReadDataBlock(kBlocks[i], 1) != newBank[i] && !(i == 0 && (flags & 0x20))) {
                Fuzz::Finding("block " + std::to_string(i + 1) + " written but not read back");
            }
        }
        Identity();
    }
    return 0;
}
