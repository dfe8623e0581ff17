#pragma once
// The factory identity of the simulated device, as the factory writes it into the boot flash
// (data block 1) and as the boot code leaves it in the boot-data region. It is kept in a small
// text file of the device root, "/.host/factory-data.txt", which the simulated boot flash loads
// at start and the tool factory-data writes and prints; without the file the defaults make a
// valid M2 device with a part number and a serial number.
//
// File format: one "key = value" per line, "#" starts a comment. Keys:
//   device-family   M2, E2, iMX35 or none: DEVICEFAMILY of the device when the environment has none
//                   (a program that sets it itself, as the bootloader's start-up does, keeps its own)
//   bank            new (NOR bank), legacy (OTP bank; read on M2 only) or none: where block 1 lies
//   boot-data       yes or no: whether the boot code left its copy in the boot-data region
//   model-code      0 to 254: the model (M2: 1 and 2 are hardware families 1 and 2, 7 is 7)
//   display-code    0 to 254: the display (M2: 1 to 12, 16 and 17 are display types)
//   part-number     32-bit number, decimal or 0x hexadecimal (0xFFFFFFFF: unwritten)
//   serial-number   32-bit number, written to all three copies
//   display-size    WIDTHxHEIGHT in pixels
//   mac-address     six hexadecimal bytes, "06:00:00:01:E2:40"
//   word.N          any word N (0 to 62) of block 1, written last over the values above

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Platform {

struct FactoryData {
    enum class Bank { None, NewNor, Legacy };

    std::string deviceFamily = "M2";
    Bank bank = Bank::NewNor;
    bool bootData = true;
    uint32_t modelCode = 1;
    uint32_t displayCode = 1;
    uint32_t partNumber = 40100001;
    uint32_t serialNumber = 123456;
    uint32_t displayWidth = 800;
    uint32_t displayHeight = 480;
    uint64_t macAddress = 0x06000001E240ull;
    std::map<int, uint32_t> words;

    // The device path of the file.
    static const char* FilePath();

    // Changes one value; false with a message when the key or the value is not valid.
    bool Set(const std::string& key, const std::string& value, std::string& error);
    // The file's text for these values.
    std::string Format() const;
    // Reads a file's text over the defaults; false with a message naming the line on an error.
    static bool Parse(const std::string& text, FactoryData& data, std::string& error);

    // Reads the file of the current device root; the defaults when there is none.
    static bool Load(FactoryData& data, std::string& error);
    bool Save(std::string& error) const;

    // The 256 bytes of block 1, check value included.
    std::vector<uint8_t> Block1() const;
    // The 80 bytes of the boot-data region, check value included.
    std::vector<uint8_t> BootDataRegion() const;

    // The check value the factory and the boot code store: CRC-32 of polynomial 0x04C11DB7, most
    // significant bit first, from the system's start value, with no final inversion.
    static uint32_t Checksum(const uint8_t* data, size_t length);
};

}  // namespace Platform
