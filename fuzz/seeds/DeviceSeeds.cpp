// What the device's own parts hand the program: factory data blocks and boot-data regions, touch
// and key driver records, the PIC loader's replies over SPI, installed areas with their
// manifests for the factory reset, and names of packages on the stick.

#include "fuzz/seeds/Seeds.h"

#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"
#include "tests/support/Md5.h"
#include "tests/support/PicHex.h"


#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace FuzzSeeds {

namespace {

using TestSupport::Md5;

// Packs the value low byte first, whatever the host's byte order, because each cast keeps only the
// low 8 bits of its shift; 0x01E00320 gives the bytes 20 03 E0 01.
std::string Word(uint32_t value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// 256 bytes of 0xFF with the words given (number, value); the target puts the check values in.
std::string Block(const std::vector<std::pair<int, uint32_t>>& words, char fill = '\xFF')
{
    // Each word replaces exactly 4 bytes at byte offset 4 × number, so numbers 0 to 63 keep the
    // block at 256 bytes. Word 63 lands at offsets 252 to 255. A later pair with the same number
    // overwrites an earlier one.
    std::string block(256, fill);
    for (const auto& word : words) {
        block.replace(static_cast<size_t>(4 * word.first), 4, Word(word.second));
    }
    return block;
}

void FactoryDataSeeds(SeedWriter& seeds)
{
    // The highest number used is 62, at offset 248, so the block stays 256 bytes; every word not
    // listed keeps the 0xFF fill.
    const std::string identity = Block({{0, 80012345}, {1, 1234567}, {8, 1}, {9, 2}, {10, 1}, {11, 0x01E00320},
                                        {12, 2}, {21, 3}, {33, 77}, {60, 0x11223344}, {61, 0x5566}, {62, 9}});
    // Two port entries: length 16 (the check value after them, where the target puts it).
    std::string ports = Block({{0, 16}}, '\0');
    // The two 8-byte entries go at offsets 4 and 12, right after the length word 16 at offset 0 (2
    // × 8 = 16). Everything after offset 20 stays at the '\0' fill.
    ports.replace(4, 8, std::string("\x00\x30\x01\x01\x00\x00\x00\x00", 8));
    ports.replace(12, 8, std::string("\x00\x10\x03\x00\x00\x00\x00\x00", 8));
    // Only word 0 is set; the other 252 bytes stay 0xFF.
    const std::string key = Block({{0, 0x01020304}});
    // Same bytes as Block({}): a whole 256-byte block with no word written.
    const std::string erased(256, '\xFF');
    // Grows to 20 words, 80 bytes: words 0 and 1 here, then words 2 to 19 from the loop.
    std::string region = Word(0x1234AA55) + Word(19);
    for (int word = 2; word < 20; ++word) {
        // Only words 4, 5 and 12 get a value; the other 15 loop words are 0xFFFFFFFF.
        region += Word(word == 4 ? 80012345 : word == 5 ? 7654321 : word == 12 ? 0xFFFF0205 : 0xFFFFFFFF);
    }
    // newBank and legacy are the same 768 bytes (3 × 256). The seeds below differ only in their
    // first byte and in which half the data sits.
    const std::string newBank = identity + ports + key;
    const std::string legacy = identity + ports + key;
    // Each factory_data seed has the same length: 1 leading byte, two 768-byte halves (three
    // blocks or erased blocks each), then the 80-byte region, 1617 bytes in all. The
    // "boot-data-only" seed fills both halves with six erased blocks.
    seeds.Add("factory_data", "m2-new-bank", std::string(1, '\x1C') + newBank + erased + erased + erased + region);
    seeds.Add("factory_data", "e2-new-bank", std::string(1, '\x1D') + newBank + erased + erased + erased + region);
    seeds.Add("factory_data", "m2-legacy-bank", std::string(1, '\x10') + erased + erased + erased + legacy + region);
    seeds.Add("factory_data", "m2-boot-data-only", std::string(1, '\x10') + erased + erased + erased + erased + erased +
                                                       erased + region);
    seeds.Add("factory_data", "m2-written-back", std::string(1, '\x9C') + newBank + legacy + region);
    seeds.Add("factory_data", "m2-failing-banks", std::string(1, '\x7C') + newBank + legacy + region);
    seeds.Add("factory_data", "imx35", std::string(1, '\x1E') + newBank + legacy + region);
}

// A touch record is tag byte 0 followed by seven little-endian words, 29 bytes; a negative
// argument wraps to its two's-complement word through the uint32_t cast.
std::string Touch(int32_t code, int32_t x, int32_t y, int32_t contact)
{
    return std::string(1, '\0') + Word(static_cast<uint32_t>(code)) + Word(static_cast<uint32_t>(x)) +
           Word(static_cast<uint32_t>(y)) + Word(static_cast<uint32_t>(contact)) + Word(0) + Word(0) + Word(0);
}

// A key record is tag byte 1 and the 16-bit mask low byte first, 3 bytes; Key(0x8000) gives 01 00
// 80.
std::string Key(uint16_t mask) { return {'\x01', static_cast<char>(mask), static_cast<char>(mask >> 8)}; }

void InputRecordSeeds(SeedWriter& seeds)
{
    // The one-byte records 0x02 and 0x03 are mixed between the touch (tag 0) and key (tag 1)
    // records, so each input is a stream of tagged records.
    const std::string pop = "\x02";
    const std::string copy = "\x03";
    seeds.Add("input_records", "tap", Touch(1, 100, 200, 5) + Touch(4, 101, 201, 5) + Touch(4, 102, 202, 5) +
                                          copy + Touch(32, 102, 202, 5) + pop + pop + pop);
    seeds.Add("input_records", "contact-change", Touch(1, 10, 10, 1) + Touch(4, 20, 20, 2) + copy + Touch(1, 30, 30, 3) +
                                                     Touch(32, 30, 30, 3) + pop + pop + copy);
    seeds.Add("input_records", "keys", Key(1) + Key(0) + Key(1) + Key(3) + copy + Key(1) + Key(0) + Key(3) + Key(7) +
                                           Key(0) + pop + pop + Key(0x8000) + Key(0x4000) + Key(0) + copy);
    seeds.Add("input_records", "keys-and-touches",
              Touch(1, 400, 240, 9) + Key(0x0010) + Touch(4, 410, 240, 9) + Key(0) + pop + Touch(32, 410, 240, 9) +
                  copy);
}

// The bytes the PIC drives during one request and its poll: nothing readable during the request
// (its length), then the reply to the poll.
std::string Exchange(size_t requestLength, const std::vector<uint8_t>& reply)
{
    // Exchange(5, Reply(0x31, 0, 0)) gives 5 zero bytes and then the 5 reply bytes, 10 bytes in
    // all.
    return std::string(requestLength, '\0') + std::string(reply.begin(), reply.end());
}

std::vector<uint8_t> Reply(uint8_t code, uint8_t high, uint8_t low)
{
    std::vector<uint8_t> reply = {code, high, low};
    // The CRC covers only the three bytes before it and is appended high byte first, so every
    // reply is 5 bytes.
    const uint16_t crc = TestSupport::ModbusCrc(reply);
    reply.push_back(static_cast<uint8_t>(crc >> 8));
    reply.push_back(static_cast<uint8_t>(crc & 0xFF));
    return reply;
}

void PicReplySeeds(SeedWriter& seeds)
{
    const std::vector<uint8_t> busy = Reply(0x00, 0, 0);
    const std::vector<uint8_t> confirmed = Reply(0x33, 0x3E, 0x3E);
    // Image choice, then erase, the written blocks, the verification (and the queries).
    const size_t blocks[] = {1, 4, 2};
    // The first byte is the choice with bit 7 set (0x80 to 0x82), and blocks[choice] sets how many
    // 264-byte exchanges follow. Choice 1 gives 1 + 10 + 4 × 269 + 17 + 4 × 10 = 1144 bytes.
    for (uint8_t choice = 0; choice < 3; ++choice) {
        std::string accepted = std::string(1, static_cast<char>(choice | 0x80)) + Exchange(5, Reply(0x31, 0, 0));
        for (size_t i = 0; i < blocks[choice]; ++i) {
            accepted += Exchange(264, Reply(0x32, 0, 0));
        }
        accepted += Exchange(12, confirmed);
        // Each query reply echoes its own code as the low byte, under a high byte of 0x12.
        for (uint8_t query : {0x04, 0x02, 0x12, 0x08}) {
            accepted += Exchange(5, Reply(query, 0x12, query));
        }
        seeds.Add("pic_replies", "accepted-" + std::to_string(choice), accepted);
    }
    // Busy first, then a wrong code, a bad CRC and a refusal of the image.
    std::string slow = std::string(1, '\x00') + Exchange(5, busy) + std::string(busy.begin(), busy.end()) +
                       Exchange(264, Reply(0x31, 0, 0)) + std::string(5, '\x32') + Exchange(12, Reply(0x33, 0x21, 0x21));
    // Its first byte 0x00 lacks the bit 7 that every accepted seed sets. The second busy reply
    // follows with no zero bytes before it.
    seeds.Add("pic_replies", "busy-and-refused", slow);
}

std::string ManifestOf(const std::vector<std::pair<std::string, std::string>>& items)
{
    // Each pair becomes one filelist item. Serialising with the partial call skips the
    // required-field check, so items with empty or missing values still produce bytes.
    ProtoBuffer::PackageManifest manifest;
    for (const auto& item : items) {
        ProtoBuffer::PackageManifestItem* entry = manifest.add_filelist();
        entry->set_filepathname(item.first);
        entry->set_md5hash(item.second);
    }
    std::string bytes;
    manifest.SerializePartialToString(&bytes);
    return bytes;
}

void FactoryResetSeeds(SeedWriter& seeds)
{
    // Each newline-ended line is a one-letter kind, a path, and for most lines "=" and a value.
    // Every factory_reset seed is one leading byte, such a tree, a NUL byte, then the serialised
    // manifest.
    const std::string appTree = "fapp/Application=program\nfapp/lib/libx.so=library\nfapp/extra/left=unlisted\n"
                                "lapp/away=^keep\nlapp/folder=^\ndapp/empty\n";
    // The digests are taken over the same text as the file values "program" and "library", so they
    // agree. fapp/extra/left is in the tree but not in the manifest.
    const std::string appManifest = ManifestOf({{"Application", Md5("program")}, {"lib/libx.so", Md5("library")}});
    seeds.Add("factory_reset", "app-matching", std::string(1, '\x01') + appTree + '\0' + appManifest);
    seeds.Add("factory_reset", "app-true-digests", std::string(1, '\x05') + appTree + '\0' +
                                                       ManifestOf({{"Application", ""}, {"lib/libx.so", ""}}));
    // Only Application is listed, with the digest of "other" rather than of its value "program".
    seeds.Add("factory_reset", "app-wrong-digest",
              std::string(1, '\x01') + appTree + '\0' + ManifestOf({{"Application", Md5("other")}}));
    const std::string mapTree = "fmap/MapsEngine/data/tile.bin=tile\nfmap/MapsEngine/junk=junk\nfmap/outside=kept\n"
                                "lmap/MapsEngine/up=..\n";
    // Unlike the app manifest, this path keeps the "map/" prefix of the tree's folder.
    seeds.Add("factory_reset", "map", std::string(1, '\x03') + mapTree + '\0' +
                                          ManifestOf({{"map/MapsEngine/data/tile.bin", Md5("tile")}}));
    // bin/gone is listed with a digest but has no line in the tree.
    seeds.Add("factory_reset", "os-missing-file", std::string(1, '\x00') + "fos/bin/tool=tool\n" + '\0' +
                                                      ManifestOf({{"bin/tool", Md5("tool")}, {"bin/gone", Md5("")}}));
    // Nothing follows the NUL, and the tree's own PackageManifest.pbuff line has an empty value.
    seeds.Add("factory_reset", "config-empty-manifest",
              std::string(1, '\x02') + "fconfig/config0/conf/main.bin=conf\nfconfig/config0/PackageManifest.pbuff=\n" +
                  '\0');
    seeds.Add("factory_reset", "whole-reset", std::string(1, '\x0C') + appTree + mapTree + "fnvdata/state=1\n" + '\0' +
                                                  ManifestOf({{"Application", ""}}));
    // The manifest names a path with "..", one starting with "/", and an empty path with an empty
    // digest.
    seeds.Add("factory_reset", "escaping-paths",
              std::string(1, '\x01') + appTree + '\0' +
                  ManifestOf({{"../os/bin/tool", Md5("")}, {"/Application", Md5("program")}, {"", ""}}));
}

void StickNameSeeds(SeedWriter& seeds)
{
    const std::vector<std::string> names = {
        "update.ov1",
        "A package with a name far too long to fit between the arrows of the screen.ov1",
        "Paket f\xC3\xBCr Stra\xC3\x9F" "e und Gel\xC3\xA4nde.ov1",
        "Latin-1 caf\xE9 na\xEFve.ov1",
        "   spaced   out   .ov1",
        "\xF0\x9F\x98\x80\xF0\x9F\x9A\x97 wide characters \xF0\x9F\x98\x80.ov1",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D.ov1",
        "cut\xE2\x82",
    };
    // Each name yields two seeds. "names-i" carries every name, each NUL-terminated. "name-i"
    // carries only names[i], with no terminator.
    for (size_t i = 0; i < names.size(); ++i) {
        std::string all;
        for (const std::string& name : names) {
            all += name + '\0';
        }
        // Grey glyphs at one size, or outlines at 13 sizes.
        const char settings = static_cast<char>(i % 2 == 0 ? 0x15 : 0x40);
        // Header bytes: i, then i with 0x80 added when i is a multiple of 3, then settings; i = 3
        // gives 03 83 40.
        seeds.Add("stick_names", "names-" + std::to_string(i),
                  std::string{static_cast<char>(i), static_cast<char>(i | (i % 3 == 0 ? 0x80 : 0)), settings} + all);
        // Header bytes: i + 1, 0x80 for even i or else 0, and settings with bit 0 flipped; i = 0
        // gives 01 80 14.
        seeds.Add("stick_names", "name-" + std::to_string(i),
                  std::string{static_cast<char>(i + 1), static_cast<char>(i % 2 == 0 ? 0x80 : 0),
                              static_cast<char>(settings ^ 1)} + names[i]);
    }
    // Spaces in grey glyphs at 37 sizes, more than the glyph cache keeps apart.
    seeds.Add("stick_names", "grey-spaces-many-sizes", std::string{'\0', '\0', '\xC3'} + "a b  c   .ov1");
}

}  // namespace

// Each group adds its seeds to the same writer in this order.
void DeviceSeeds(SeedWriter& seeds)
{
    FactoryDataSeeds(seeds);
    InputRecordSeeds(seeds);
    PicReplySeeds(seeds);
    FactoryResetSeeds(seeds);
    StickNameSeeds(seeds);
}

}  // namespace FuzzSeeds
