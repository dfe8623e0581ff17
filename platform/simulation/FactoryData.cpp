/*
 * Holds the simulated device's factory identity as plain values and converts it to and from
 * line-based "key = value" text. It also lays that identity out as the two binary images the boot
 * flash serves. Set checks and stores one key, Parse runs Set over each line on top of fresh
 * defaults, and Format writes text that Parse reads back to the same values. Load and Save move
 * that text through the host file behind FilePath. Block1 and BootDataRegion start from all-0xFF
 * buffers, place little-endian words and end with a Checksum over the words before it.
 */
#include "platform/simulation/FactoryData.h"

#include "platform/DeviceRoot.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Platform {

namespace {

// 64 words; word 63 carries the check value over the 252 bytes before it.
constexpr size_t kBlockSize = 256;
constexpr size_t kBootDataSize = 80;
constexpr uint32_t kBootDataMagic = 0x1234AA55;
// Words 0 to 18 are covered by the check value: 19 × 4 = 76 bytes, so the check word fills bytes
// 76 to 79, the last of the 80.
constexpr uint32_t kBootDataCount = 19;
// The check value of no bytes: the system's start value.
constexpr uint32_t kChecksumStart = 0xFFFFFFFF;
// Word 63 holds the check value, so word.N overrides stop at 62.
constexpr int kLastFreeWord = 62;

// An all-blank line trims to an empty string, which Parse skips.
std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r";
    std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Base 0 lets a 0x prefix read as hexadecimal, as Format writes the words. Empty text is refused
// up front because strtoull would read it as 0 with nothing left over. Signs are refused because
// strtoull turns "-1" into the largest value instead of failing. Trailing characters and values
// above maximum fail, and value is left alone on failure.
bool ParseNumber(const std::string& text, uint64_t maximum, uint64_t& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed > maximum) {
        return false;
    }
    value = parsed;
    return true;
}

// Only the exact 17-character form XX:XX:XX:XX:XX:XX is taken, most significant byte first:
// "06:00:00:01:E2:40" gives 0x06000001E240. Each pair starts at part * 3, and a colon follows
// every pair but the sixth.
bool ParseMac(const std::string& text, uint64_t& value)
{
    if (text.size() != 17) {
        return false;
    }
    uint64_t address = 0;
    for (size_t part = 0; part < 6; ++part) {
        size_t at = part * 3;
        if (part < 5 && text[at + 2] != ':') {
            return false;
        }
        if (!std::isxdigit(static_cast<unsigned char>(text[at])) ||
            !std::isxdigit(static_cast<unsigned char>(text[at + 1]))) {
            return false;
        }
        address = address << 8 | std::strtoull(text.substr(at, 2).c_str(), nullptr, 16);
    }
    value = address;
    return true;
}

// Upper-case hex in ParseMac's form, so Format's output parses back to the same address; bits
// above the low 48 are dropped.
std::string MacText(uint64_t address)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned(address >> 40 & 0xFF),
                  unsigned(address >> 32 & 0xFF), unsigned(address >> 24 & 0xFF), unsigned(address >> 16 & 0xFF),
                  unsigned(address >> 8 & 0xFF), unsigned(address & 0xFF));
    return text;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Stores value little-endian at byte 4 * word: 0x11223344 in word 2 fills bytes 8 to 11 with 44 33
// 22 11. The caller keeps word inside the buffer.
void PutWord(std::vector<uint8_t>& bytes, size_t word, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[4 * word + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A word of four one-byte slots holding the code in its first slot.
uint32_t SlotWord(uint32_t code) { return 0xFFFFFF00u | (code & 0xFF); }

const char* BankName(FactoryData::Bank bank)
{
    switch (bank) {
    case FactoryData::Bank::NewNor:
        return "new";
    case FactoryData::Bank::Legacy:
        return "legacy";
    default:
        return "none";
    }
}

}  // namespace

const char* FactoryData::FilePath() { return "/.host/factory-data.txt"; }

bool FactoryData::Set(const std::string& key, const std::string& value, std::string& error)
{
    uint64_t number = 0;
    // Every value error goes through here, so the message names the raw value, the key and what is
    // accepted.
    auto bad = [&](const std::string& expected) {
        error = "invalid value '" + value + "' for " + key + " (expected " + expected + ")";
        return false;
    };
    if (key == "device-family") {
        if (value != "M2" && value != "E2" && value != "iMX35" && value != "none") {
            return bad("M2, E2, iMX35 or none");
        }
        deviceFamily = value;
    } else if (key == "bank") {
        if (value == "new") {
            bank = Bank::NewNor;
        } else if (value == "legacy") {
            bank = Bank::Legacy;
        } else if (value == "none") {
            bank = Bank::None;
        } else {
            return bad("new, legacy or none");
        }
    } else if (key == "boot-data") {
        if (value != "yes" && value != "no") {
            return bad("yes or no");
        }
        bootData = value == "yes";
    } else if (key == "model-code" || key == "display-code") {
        if (!ParseNumber(value, 254, number)) {
            return bad("a number from 0 to 254");
        }
        (key == "model-code" ? modelCode : displayCode) = static_cast<uint32_t>(number);
    } else if (key == "part-number" || key == "serial-number") {
        if (!ParseNumber(value, 0xFFFFFFFF, number)) {
            return bad("a 32-bit number");
        }
        (key == "part-number" ? partNumber : serialNumber) = static_cast<uint32_t>(number);
    } else if (key == "display-size") {
        // Splits at the first 'x'; each side must be a plain number up to 65535, since Block1
        // packs both into one word.
        std::string::size_type x = value.find('x');
        uint64_t width = 0;
        uint64_t height = 0;
        if (x == std::string::npos || !ParseNumber(value.substr(0, x), 0xFFFF, width) ||
            !ParseNumber(value.substr(x + 1), 0xFFFF, height)) {
            return bad("WIDTHxHEIGHT, each up to 65535");
        }
        displayWidth = static_cast<uint32_t>(width);
        displayHeight = static_cast<uint32_t>(height);
    } else if (key == "mac-address") {
        if (!ParseMac(value, number)) {
            return bad("six hexadecimal bytes such as 06:00:00:01:E2:40");
        }
        macAddress = number;
    } else if (key.compare(0, 5, "word.") == 0) {
        uint64_t word = 0;
        // N must be digits only and at most 62; the digit check also refuses forms ParseNumber
        // alone would take, such as word.0x1F.
        if (!ParseNumber(key.substr(5), kLastFreeWord, word) || key.size() == 5 ||
            key.find_first_not_of("0123456789", 5) != std::string::npos) {
            error = "unknown key '" + key + "' (words are word.0 to word.62)";
            return false;
        }
        if (!ParseNumber(value, 0xFFFFFFFF, number)) {
            return bad("a 32-bit number");
        }
        // A repeated word key replaces the earlier value.
        words[static_cast<int>(word)] = static_cast<uint32_t>(number);
    } else {
        error = "unknown key '" + key + "'";
        return false;
    }
    return true;
}

std::string FactoryData::Format() const
{
    std::ostringstream text;
    text << "# Factory identity of the simulated device, loaded by its boot flash at start.\n"
         << "# Written by factory-data; see factory-data --help for the keys.\n"
         << "device-family = " << deviceFamily << "\n"
         << "bank = " << BankName(bank) << "\n"
         << "boot-data = " << (bootData ? "yes" : "no") << "\n"
         << "model-code = " << modelCode << "\n"
         << "display-code = " << displayCode << "\n"
         << "part-number = " << partNumber << "\n"
         << "serial-number = " << serialNumber << "\n"
         << "display-size = " << displayWidth << "x" << displayHeight << "\n"
         << "mac-address = " << MacText(macAddress) << "\n";
    // The map yields words in ascending order, and Hex's 0x-prefixed form is what Set reads back.
    for (const auto& word : words) {
        text << "word." << word.first << " = " << Hex(word.second) << "\n";
    }
    return text.str();
}

// Builds into a default instance and copies it into data only after every line succeeded, so a
// failing text leaves data untouched. Keys the text lacks keep their defaults, and a key given
// twice keeps its last value.
bool FactoryData::Parse(const std::string& text, FactoryData& data, std::string& error)
{
    FactoryData parsed;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // A '#' anywhere ends the line, inside a value too.
        std::string::size_type comment = line.find('#');
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        line = Trim(line);
        if (line.empty()) {
            continue;
        }
        std::string::size_type equals = line.find('=');
        // Stays when the line has no '='; Set overwrites it with its own message when it refuses
        // the key or value.
        std::string problem = "expected key = value";
        if (equals == std::string::npos ||
            !parsed.Set(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), problem)) {
            // Numbering counts every line read, blank and comment lines included.
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    data = parsed;
    return true;
}

bool FactoryData::Load(FactoryData& data, std::string& error)
{
    const std::string host = MapPath(FilePath());
    std::ifstream file(host, std::ios::binary);
    if (!file) {
        std::error_code ignored;
        // A file that exists but won't open is an error; one that is missing, or whose existence
        // can't be checked, means the defaults.
        if (std::filesystem::exists(host, ignored)) {
            error = host + ": cannot be read";
            return false;
        }
        data = FactoryData();
        return true;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!Parse(text.str(), data, error)) {
        error = host + ": " + error;
        return false;
    }
    return true;
}

bool FactoryData::Save(std::string& error) const
{
    const std::string host = MapPath(FilePath());
    std::error_code failure;
    // A failure here is not reported itself; it shows up when the file below cannot be opened.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), failure);
    std::ofstream file(host, std::ios::binary | std::ios::trunc);
    file << Format();
    // Closing before the check makes failures to open, write or flush all show in the stream
    // state.
    file.close();
    if (!file) {
        error = host + ": cannot be written";
        return false;
    }
    return true;
}

std::vector<uint8_t> FactoryData::Block1() const
{
    std::vector<uint8_t> block(kBlockSize, 0xFF);
    PutWord(block, 0, partNumber);
    PutWord(block, 1, serialNumber);
    // The serial number goes into three copies: words 1, 3 and 5.
    PutWord(block, 3, serialNumber);
    PutWord(block, 5, serialNumber);
    PutWord(block, 8, displayCode);
    PutWord(block, 9, modelCode);
    // Height in the high half and width in the low half: the default 800x480 gives 0x01E00320.
    PutWord(block, 11, displayHeight << 16 | (displayWidth & 0xFFFF));
    // The MAC's low 32 bits go in word 60 and its top 16 in word 61: the default gives 0x0001E240
    // and 0x00000600.
    PutWord(block, 60, static_cast<uint32_t>(macAddress));
    PutWord(block, 61, static_cast<uint32_t>(macAddress >> 32));
    // Overrides come after the fields so they win, and before the check value so it covers them.
    for (const auto& word : words) {
        PutWord(block, static_cast<size_t>(word.first), word.second);
    }
    PutWord(block, 63, Checksum(block.data(), kBlockSize - 4));
    return block;
}

std::vector<uint8_t> FactoryData::BootDataRegion() const
{
    std::vector<uint8_t> region(kBootDataSize, 0xFF);
    PutWord(region, 0, kBootDataMagic);
    PutWord(region, 1, kBootDataCount);
    PutWord(region, 2, 0);  // no loader request
    PutWord(region, 4, partNumber);
    PutWord(region, 5, serialNumber);
    PutWord(region, 6, partNumber);
    PutWord(region, 7, serialNumber);
    PutWord(region, 9, serialNumber);
    // Each code takes the first byte of its word and the other three stay 0xFF: code 7 becomes
    // 0xFFFFFF07, stored as 07 FF FF FF.
    PutWord(region, 12, SlotWord(displayCode));
    PutWord(region, 13, SlotWord(modelCode));
    PutWord(region, 19, Checksum(region.data(), kBootDataCount * 4));
    return region;
}

uint32_t FactoryData::Checksum(const uint8_t* data, size_t length)
{
    // Each byte enters the top of the register and is shifted out over eight steps, with the
    // polynomial XOR-ed in whenever a 1 leaves the top bit.
    uint32_t crc = kChecksumStart;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

}  // namespace Platform
