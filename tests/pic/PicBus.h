#pragma once
// The PIC's surroundings on the simulated device: port 0's output register holding the device's
// other outputs (the power hold among them), the power circuit watching it, and the SPI master
// "/dev/spi0" with the scripted PIC on its bus.

#include "tests/pic/ScriptedPic.h"
#include "tests/support/PicHex.h"

#include "platform/simulation/SpiMasterDevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PicTests {

using TestSupport::Bytes;
using TestSupport::DataRecord;
using TestSupport::EndRecord;
using TestSupport::FirstRecord;
using TestSupport::HexImage;
using TestSupport::HexRecord;
using TestSupport::ModbusCrc;
using TestSupport::Pattern;

class PicBus {
public:
    // The master, counting its opens and closes.
    class Master : public Platform::SpiMasterDevice {
    public:
        Master() : SpiMasterDevice("/dev/spi0") {}
        int Open(int flags) override;
        void Close() override { ++closes; }
        int opens = 0;
        int closes = 0;
    };

    struct Block {
        uint16_t address;
        Bytes data;
        bool operator==(const Block& other) const { return address == other.address && data == other.data; }
    };

    // The power hold (bit 8) and one more output (bit 5) on; the PIC's reset and chip select low.
    static constexpr uint32_t kOutputsAtStart = 0x00000120;

    PicBus();

    // The blocks the PIC was sent, in order (address and 256 data bytes of each write frame).
    std::vector<Block> Blocks() const;
    // The last verification frame (empty when none was sent).
    Bytes VerifyFrame() const;

    std::shared_ptr<Master> master;
    std::shared_ptr<ScriptedPic> pic;
};

}  // namespace PicTests
