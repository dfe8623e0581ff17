// The receiver's RDS groups, made with the tests' group builders: name and RadioText cycles (A
// and B versions), a change of the A/B flag, groups of other types, as the FM_RDS_STATUS answers
// of a FIFO counting down, for every path of the target and a stuck FIFO.

#include "fuzz/seeds/Seeds.h"

#include "tests/support/RdsGroups.h"

#include <string>

namespace FuzzSeeds {

namespace {

using RadioTests::Groups;

// The answers of a FIFO that holds the groups: status, flags, groups left, blocks, error levels.
std::string Answers(const Groups& groups)
{
    std::string bytes;
    for (size_t i = 0; i < groups.size(); ++i) {
        const size_t left = groups.size() - i - 1;
        bytes += {'\x80', '\x02', '\x01', static_cast<char>(left > 255 ? 255 : left)};
        for (uint16_t block : {groups[i].a, groups[i].b, groups[i].c, groups[i].d}) {
            bytes += {static_cast<char>(block >> 8), static_cast<char>(block & 0xFF)};
        }
        bytes += '\0';
    }
    return bytes;
}

// Mode: bits 0-1 the paths, bit 2 a stuck FIFO, bits 4-7 the region + 2.
std::string Input(unsigned mode, const Groups& groups)
{
    return std::string{static_cast<char>(mode), '\x04'} + Answers(groups);
}

}  // namespace

void RadioSeeds(SeedWriter& seeds)
{
    using namespace RadioTests;
    const Groups name = Repeat(ServiceNameCycle("ABCDEFGH", 5), 2);
    const Groups text = Repeat(RadioTextCycle("Traffic and weather together on the eights", 0), 2);
    const Groups flagChange = JoinGroups({RadioTextCycle("first", 0), RadioTextCycle("second", 1)});
    const Groups versionB = JoinGroups({ServiceNameCycle("BVERSION", 3, true), RadioTextCycle("b text", 0, true)});
    const Groups others = {OtherGroup(kPi, 9),    OtherGroup(kPi, 9),    OtherGroup(0x9950, 1),
                           OtherGroup(0xA3CD, 2), OtherGroup(0x0FFF, 3), OtherGroup(0x0FFF, 3)};
    const Groups late = JoinGroups({{ServiceNameSegment(2, 'x', 'y')}, ServiceNameCycle("LATESTRT")});
    seeds.Add("rds", "name", Input(0x23, name));
    seeds.Add("rds", "radio-text", Input(0x21, text));
    seeds.Add("rds", "flag-change", Input(0x22, flagChange));
    seeds.Add("rds", "version-b", Input(0x23, versionB));
    seeds.Add("rds", "other-groups", Input(0x20, others));
    seeds.Add("rds", "late-start-region-1", Input(0x33, late));
    seeds.Add("rds", "stuck", Input(0x25, ServiceNameCycle("STUCKFIF")));
    seeds.Add("rds", "more-than-a-drain", Input(0x23, Repeat(name, 12)));
}

}  // namespace FuzzSeeds
