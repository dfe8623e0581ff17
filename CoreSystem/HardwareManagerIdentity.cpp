// The factory identity: hardware family, display type, serial and part numbers, MAC address,
// display size and word 62, from block 1 or, on M2, from the boot-data region.

#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/HardwareManagerWords.h"

#include <cstdio>

namespace CoreSystem {
namespace Hardware {

namespace {

// Word numbers of block 1.
constexpr size_t kPartNumberWord = 0;
constexpr size_t kSerialNumberWords[] = {1, 3, 5};
constexpr size_t kDisplayCodeWord = 8;
constexpr size_t kModelCodeWord = 9;
constexpr size_t kDisplaySizeWord = 11;
constexpr size_t kMacLowWord = 60;
constexpr size_t kMacHighWord = 61;
constexpr size_t kWord62 = 62;

// Word numbers of the boot-data region.
constexpr size_t kBootPartNumberWords[] = {4, 6};
constexpr size_t kBootSerialNumberWords[] = {5, 7, 9};
constexpr size_t kBootDisplayCodeWord = 12;
constexpr size_t kBootModelCodeWord = 13;

constexpr uint64_t kDefaultMacAddress = 0x0000060000000000ull;
constexpr uint32_t kDefaultDisplaySize = 480u << 16 | 800u;

// The code of a word of four one-byte slots: the first slot, from the least significant byte,
// that is not 0xFF; 0 when every slot is empty.
uint32_t SlotCode(uint32_t word)
{
    for (int slot = 0; slot < 4; ++slot) {
        uint32_t code = (word >> (8 * slot)) & 0xFF;
        if (code != 0xFF) {
            return code;
        }
    }
    return 0;
}

// The code from block 1 when it is valid, else from the slot word of the boot-data region.
uint32_t M2Code(size_t blockWord, size_t bootWord)
{
    std::vector<uint8_t> block;
    if (Words::FactoryBlock(block)) {
        return Words::At(block, blockWord);
    }
    const uint32_t* bootData = Manager::GetBootData();
    return bootData ? SlotCode(bootData[bootWord]) : 0;
}

template <size_t N>
int FirstWritten(const uint32_t* words, const size_t (&numbers)[N])
{
    for (size_t number : numbers) {
        if (words[number] != Words::kUnwritten) {
            return static_cast<int>(words[number]);
        }
    }
    return 0;
}

template <size_t N>
int FirstWritten(const std::vector<uint8_t>& block, const size_t (&numbers)[N])
{
    for (size_t number : numbers) {
        uint32_t word = Words::At(block, number);
        if (word != Words::kUnwritten) {
            return static_cast<int>(word);
        }
    }
    return 0;
}

}  // namespace

int Manager::GetHardwareFamily()
{
    if (IsM2()) {
        return GetM2HardwareFamily();
    }
    return IsE2() ? 3 : 0;
}

int Manager::GetM2HardwareFamily()
{
    if (!IsM2()) {
        return 0;
    }
    switch (M2Code(kModelCodeWord, kBootModelCodeWord)) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 7:
        return 7;
    default:
        return 0;
    }
}

int Manager::GetDisplayType()
{
    if (IsM2()) {
        return GetM2DisplayType();
    }
    return IsE2() ? GetE2DisplayType() : 0;
}

int Manager::GetM2DisplayType()
{
    if (!IsM2()) {
        return 0;
    }
    uint32_t code = M2Code(kDisplayCodeWord, kBootDisplayCodeWord);
    if ((code >= 1 && code <= 12) || code == 16 || code == 17) {
        return static_cast<int>(code);
    }
    return 0;
}

int Manager::GetE2DisplayType()
{
    if (!IsE2()) {
        return 0;
    }
    std::vector<uint8_t> block;
    return Words::FactoryBlock(block) ? static_cast<int>(Words::At(block, kDisplayCodeWord)) : 0;
}

int Manager::GetSerialNumber()
{
    if (!IsM2OrE2()) {
        return 0;
    }
    std::vector<uint8_t> block;
    if (Words::FactoryBlock(block)) {
        return FirstWritten(block, kSerialNumberWords);
    }
    const uint32_t* bootData = GetBootData();
    return bootData ? FirstWritten(bootData, kBootSerialNumberWords) : 0;
}

int Manager::GetPartNumber()
{
    if (!IsM2OrE2()) {
        return 0;
    }
    std::vector<uint8_t> block;
    if (Words::FactoryBlock(block)) {
        uint32_t word = Words::At(block, kPartNumberWord);
        return word == Words::kUnwritten ? 0 : static_cast<int>(word);
    }
    const uint32_t* bootData = GetBootData();
    return bootData ? FirstWritten(bootData, kBootPartNumberWords) : 0;
}

uint64_t Manager::GetMACAddress()
{
    if (!IsM2OrE2()) {
        return 0;
    }
    std::vector<uint8_t> block;
    if (!Words::FactoryBlock(block)) {
        return kDefaultMacAddress;
    }
    return static_cast<uint64_t>(Words::At(block, kMacHighWord)) << 32 | Words::At(block, kMacLowWord);
}

std::string Manager::GetMACAddressString()
{
    uint64_t address = GetMACAddress();
    const int shifts[] = {40, 32, 24, 16, 8, 0};
    std::string text;
    for (int shift : shifts) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>((address >> shift) & 0xFF));
        if (!text.empty()) {
            text += ":";
        }
        text += digits;
    }
    return text;
}

uint32_t Manager::GetDisplaySize()
{
    if (!IsM2OrE2()) {
        return 0;
    }
    std::vector<uint8_t> block;
    if (Words::FactoryBlock(block)) {
        return Words::At(block, kDisplaySizeWord);
    }
    int family = GetHardwareFamily();
    return family == 1 || family == 2 ? kDefaultDisplaySize : 0;
}

int Manager::GetDataBlockWord62(int block)
{
    if (!IsM2OrE2() || block != eDataBlock1) {
        return 0;
    }
    std::vector<uint8_t> bytes;
    return Words::FactoryBlock(bytes) ? static_cast<int>(Words::At(bytes, kWord62)) : 0;
}

}  // namespace Hardware
}  // namespace CoreSystem
