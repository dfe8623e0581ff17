// Firmware the installers hand on: PIC images in Intel HEX (the tests' record builder), DFU files
// (the tests' body, the product's suffix writer) and what the Bluetooth module's loader answers
// over BCSP while it is put into DFU mode and downloaded to (the tests' wire builder).

#include "fuzz/seeds/Seeds.h"

#include "fuzz/support/FuzzChecks.h"

#include "bootloader/install/DfuImage.h"
#include "platform/DeviceRoot.h"
#include "tests/support/BcspWire.h"
#include "tests/support/DfuBody.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PicHex.h"

#include <filesystem>
#include <string>
#include <vector>

namespace FuzzSeeds {

namespace {

using BluetoothTest::Bytes;
using TestSupport::DataRecord;
using TestSupport::HexImage;
using TestSupport::HexRecord;
using TestSupport::Pattern;

void PicSeeds(SeedWriter& seeds)
{
    std::vector<std::string> block;
    for (uint16_t address = 0x2400; address < 0x2500; address += 16) {
        block.push_back(DataRecord(address, Pattern(16, static_cast<uint8_t>(address >> 4))));
    }
    seeds.Add("pic_hex", "one-block", HexImage(block));

    std::vector<std::string> scattered = {
        DataRecord(0x1000, Pattern(16, 1)),                 // below the application: dropped
        DataRecord(0x2400, Pattern(255, 2)),                // a longest record
        DataRecord(0x2600, Pattern(8, 3)),                  // a gap before it
        HexRecord(0x05, 0x0000, {0x00, 0x00, 0x24, 0x00}),  // read as data too
        DataRecord(0xAFF6, Pattern(32, 4)),                 // starts at the last address, runs beyond
        DataRecord(0xB000, Pattern(16, 5)),                 // beyond: dropped
    };
    seeds.Add("pic_hex", "scattered", HexImage(scattered));

    std::string lineFeeds = TestSupport::FirstRecord("\n") + DataRecord(0x2400, Pattern(16, 6), "\n") +
                            TestSupport::EndRecord("");
    seeds.Add("pic_hex", "line-feeds-no-last-end", lineFeeds);
    seeds.Add("pic_hex", "trailing-blank-lines", HexImage(block) + "\r\n \t\n");
}

void DfuSeeds(SeedWriter& seeds)
{
    const char* path = "/fs/etfs/temp/seed.dfu";
    std::filesystem::create_directories(Platform::MapPath("/fs/etfs/temp"));
    for (size_t size : {73u, 200u, 1000u}) {
        const std::vector<uint8_t> body = TestSupport::DfuBody(static_cast<unsigned>(size), size);
        if (Boot::DfuWriteFile(path, body.data(), body.size(), 0x1234, 0x0001, 0x0A12) != 0) {
            Fuzz::Finding("cannot write a seed DFU file");
        }
        seeds.Add("dfu_file", "body-" + std::to_string(size), TestSupport::ReadHostFile(Platform::MapPath(path)));
    }
    const uint8_t tagOnly[] = {'C', 'S', 'R', '-', 'd', 'f', 'u', '1'};
    Boot::DfuWriteFile(path, tagOnly, sizeof tagOnly, 0x0009, 0, 0);
    seeds.Add("dfu_file", "tag-only", TestSupport::ReadHostFile(Platform::MapPath(path)));
}

// A reply of the loader: status, data length, data.
Bytes Reply(const Bytes& data, uint16_t status = 0)
{
    Bytes payload = {static_cast<uint8_t>(status), static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(data.size()),
                     static_cast<uint8_t>(data.size() >> 8)};
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

// The module's side of a whole update: the link established, then one reply per request, each
// acknowledging the request it answers.
Bytes Transcript(const std::vector<Bytes>& replies)
{
    Bytes wire = BluetoothTest::Concat(
        {BluetoothTest::LinkFrame({0xAC, 0xAF, 0xEF, 0xEE}), BluetoothTest::LinkFrame({0xDE, 0xAD, 0xD0, 0xD0})});
    for (size_t i = 0; i < replies.size(); ++i) {
        const Bytes frame = BluetoothTest::FramedPacket(static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1), 12,
                                                        replies[i]);
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    return wire;
}

void BcspSeeds(SeedWriter& seeds)
{
    const Bytes functional = Reply({0x01, 0x00, 0x10, 0x00, 0x40, 0x00});  // can download, 64 bytes a block
    const Bytes idle = Reply({0x00, 0x00, 0x00, 0x00, 0x02, 0x00});
    const Bytes busy = Reply({0x00, 0x05, 0x00, 0x00, 0x04, 0x00});
    const Bytes empty = Reply({});
    const std::vector<Bytes> enterMode = {functional, Reply({0x00}), empty, Reply({0x02}), empty};
    std::vector<Bytes> update = enterMode;
    for (const Bytes& reply : {Reply({0x02}), functional, functional, functional, idle, empty, busy, idle, empty, idle,
                               empty, idle, empty}) {
        update.push_back(reply);
    }
    for (uint8_t chunk : {12, 0, 1}) {
        Bytes seed = {chunk};
        const Bytes wire = Transcript(update);
        seed.insert(seed.end(), wire.begin(), wire.end());
        seeds.Add("bcsp", "update-chunk-" + std::to_string(chunk), seed);
    }
    Bytes failing = {12};
    const Bytes wire = Transcript({functional, Reply({0x0A}), empty, Reply({0x00}), Reply({}, 0x0003)});
    failing.insert(failing.end(), wire.begin(), wire.end());
    seeds.Add("bcsp", "error-state", failing);
}

}  // namespace

void FirmwareSeeds(SeedWriter& seeds)
{
    PicSeeds(seeds);
    DfuSeeds(seeds);
    BcspSeeds(seeds);
}

}  // namespace FuzzSeeds
