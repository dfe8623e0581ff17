// The feature words of block 1 and the port table of block 2, with the built-in values of each
// hardware family for a device whose block is not valid.

#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/HardwareManagerWords.h"

namespace CoreSystem {
namespace Hardware {

namespace {

enum Families { kM2Only, kM2AndE2 };

// One feature word: the values it may take when block 1 is valid (low to high; both 0 passes the
// word on as stored), what it gives when the block is not valid by hardware family (1, 2,
// others), and what an E2 gets from a getter that serves only M2.
struct Feature {
    size_t word;
    Families families;
    uint32_t low;
    uint32_t high;
    int family1;
    int family2;
    int e2Value;
};

int FeatureValue(const Feature& feature)
{
    bool served = Manager::IsM2() || (Manager::IsE2() && feature.families == kM2AndE2);
    if (!served) {
        return Manager::IsE2() ? feature.e2Value : 0;
    }
    std::vector<uint8_t> block;
    if (Words::FactoryBlock(block)) {
        uint32_t word = Words::At(block, feature.word);
        if (feature.low == 0 && feature.high == 0) {
            return static_cast<int>(word);
        }
        return word >= feature.low && word <= feature.high ? static_cast<int>(word) : 0;
    }
    switch (Manager::GetHardwareFamily()) {
    case 1:
        return feature.family1;
    case 2:
        return feature.family2;
    default:
        return 0;
    }
}

// Port table entries decode their type byte and their mode (low four bits) through these.
int PortType(uint8_t stored)
{
    switch (stored) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 0;
    }
}

int PortMode(uint8_t stored)
{
    switch (stored & 0x0F) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 0;
    }
}

const std::vector<PortInfo>& BuiltInPorts(int hardwareFamily)
{
    static const std::vector<PortInfo> family1 = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 3, 1},
                                                  {2, 3, 1}, {3, 3, 1}, {4, 3, 1}, {0, 3, 2}, {0, 4, 2}, {1, 4, 2}};
    static const std::vector<PortInfo> family2 = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1},
                                                  {5, 1, 1}, {6, 1, 1}, {0, 2, 1}, {0, 3, 1}};
    static const std::vector<PortInfo> none;
    return hardwareFamily == 1 ? family1 : hardwareFamily == 2 ? family2 : none;
}

}  // namespace

int Manager::GetFactoryWord10() { return FeatureValue({10, kM2Only, 1, 1, 1, 1, 0}); }
int Manager::GetFactoryWord12() { return FeatureValue({12, kM2AndE2, 1, 2, 1, 1, 0}); }
int Manager::GetFactoryWord13() { return FeatureValue({13, kM2AndE2, 1, 2, 1, 1, 0}); }
int Manager::GetFactoryWord14() { return FeatureValue({14, kM2Only, 1, 2, 1, 1, 3}); }
int Manager::GetFactoryWord15() { return FeatureValue({15, kM2AndE2, 1, 2, 2, 1, 0}); }
int Manager::GetFactoryWord16() { return FeatureValue({16, kM2AndE2, 1, 1, 1, 0, 0}); }
int Manager::GetFactoryWord17() { return FeatureValue({17, kM2AndE2, 1, 1, 1, 0, 0}); }
int Manager::GetFactoryWord18() { return FeatureValue({18, kM2AndE2, 1, 5, 1, 1, 0}); }
int Manager::GetFactoryWord19() { return FeatureValue({19, kM2Only, 1, 5, 1, 1, 5}); }
int Manager::GetFactoryWord20() { return FeatureValue({20, kM2AndE2, 1, 1, 1, 0, 0}); }
int Manager::GetFactoryWord22() { return FeatureValue({22, kM2Only, 1, 1, 0, 1, 0}); }
int Manager::GetFactoryWord23() { return FeatureValue({23, kM2AndE2, 1, 1, 1, 1, 0}); }
int Manager::GetFactoryWord24() { return FeatureValue({24, kM2Only, 1, 1, 1, 1, 0}); }
int Manager::GetFactoryWord25() { return FeatureValue({25, kM2Only, 1, 3, 0, 1, 0}); }
int Manager::GetFactoryWord26() { return FeatureValue({26, kM2AndE2, 1, 1, 0, 1, 0}); }
int Manager::GetFactoryWord27() { return FeatureValue({27, kM2AndE2, 1, 2, 0, 0, 0}); }
int Manager::GetFactoryWord28() { return FeatureValue({28, kM2AndE2, 1, 3, 0, 1, 0}); }
int Manager::GetFactoryWord29() { return FeatureValue({29, kM2AndE2, 1, 1, 0, 0, 0}); }
int Manager::GetFactoryWord31() { return FeatureValue({31, kM2AndE2, 1, 1, 0, 0, 0}); }
int Manager::GetFactoryWord32() { return FeatureValue({32, kM2Only, 1, 1, 0, 0, 0}); }
int Manager::GetFactoryWord33() { return FeatureValue({33, kM2AndE2, 0, 0, 0, 0, 0}); }

int Manager::GetFactoryWord21()
{
    constexpr size_t kWord = 21;
    std::vector<uint8_t> block;
    if (IsE2()) {
        return Words::FactoryBlock(block) && Words::At(block, kWord) == 4 ? 4 : 0;
    }
    if (!IsM2()) {
        return 0;
    }
    if (Words::FactoryBlock(block)) {
        uint32_t word = Words::At(block, kWord);
        return word >= 1 && word <= 3 ? static_cast<int>(word) : 0;
    }
    switch (GetHardwareFamily()) {
    case 1: {
        int displayType = GetDisplayType();
        return displayType == 1 || displayType == 2 ? 1 : 0;
    }
    case 2:
        return 2;
    default:
        return 0;
    }
}

std::vector<PortInfo> Manager::GetPortList()
{
    if (!IsM2OrE2()) {
        return {};
    }
    std::vector<uint8_t> block = ReadDataBlock(eDataBlock2, eOTPLocationAutomatic);
    if (!ValidateDataBlock(eDataBlock2, block)) {
        return BuiltInPorts(GetHardwareFamily());
    }
    std::vector<PortInfo> ports;
    const uint32_t length = Words::At(block, 0);
    for (uint32_t k = 0; 8 * k < length; ++k) {
        const uint8_t* entry = &block[4 + 8 * k];
        ports.push_back({entry[1] >> 4, PortType(entry[2]), PortMode(entry[3])});
    }
    return ports;
}

}  // namespace Hardware
}  // namespace CoreSystem
