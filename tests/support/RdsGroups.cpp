#include "tests/support/RdsGroups.h"

namespace RadioTests {

namespace {

// Block B: group type in bits 15 to 12, the B version flag in bit 11, PTY in bits 9 to 5 and five
// low bits; type 2, version A, PTY 1 and low bits 0x13 give 0x2033.
uint16_t BlockB(unsigned groupType, bool versionB, unsigned pty, unsigned low5)
{
    return static_cast<uint16_t>(groupType << 12 | (versionB ? 1u : 0u) << 11 | (pty & 31) << 5 | (low5 & 31));
}

// The first character goes in the high byte: 'A','B' gives 0x4142.
uint16_t Pair(char high, char low)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(high) << 8 | static_cast<uint8_t>(low));
}

}  // namespace

Group ServiceNameSegment(unsigned segment, char first, char second, unsigned pty, bool versionB, uint16_t pi)
{
    // Only the low two bits of segment are kept, so segment 5 is sent as segment 1.
    return {pi, BlockB(0, versionB, pty, segment & 3), 0xE0CD, Pair(first, second)};
}

Groups ServiceNameCycle(const std::string& name, unsigned pty, bool versionB, uint16_t pi)
{
    Groups groups;
    for (unsigned segment = 0; segment < 4; ++segment) {
        // The name needs at least eight characters; segment n carries characters 2n and 2n+1.
        groups.push_back(ServiceNameSegment(segment, name[2 * segment], name[2 * segment + 1], pty, versionB, pi));
    }
    return groups;
}

Group RadioTextSegment(unsigned segment, const std::string& four, unsigned abFlag, bool versionB, uint16_t pi,
                       unsigned pty)
{
    // The A/B flag goes in bit 4 and the segment address in bits 3 to 0.
    return {pi, BlockB(2, versionB, pty, (abFlag & 1) << 4 | (segment & 15)), Pair(four[0], four[1]),
            Pair(four[2], four[3])};
}

Groups RadioTextCycle(const std::string& text, unsigned abFlag, bool versionB, uint16_t pi, unsigned pty)
{
    std::string padded = text;
    // Shorter texts are padded with spaces and longer ones cut to 64 characters, so all sixteen
    // substrings have four characters.
    padded.resize(64, ' ');
    Groups groups;
    for (unsigned segment = 0; segment < 16; ++segment) {
        groups.push_back(RadioTextSegment(segment, padded.substr(4 * segment, 4), abFlag, versionB, pi, pty));
    }
    return groups;
}

Group OtherGroup(uint16_t pi, unsigned pty) { return {pi, BlockB(1, false, pty, 0), 0, 0}; }

Groups JoinGroups(const std::vector<Groups>& parts)
{
    Groups all;
    for (const Groups& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Groups Interleave(const std::vector<Groups>& streams)
{
    Groups all;
    // Round robin by index: streams {a1,a2} and {b1} give a1, b1, a2; the loop ends at the first
    // index that no stream reaches.
    for (size_t index = 0;; ++index) {
        bool any = false;
        for (const Groups& stream : streams) {
            if (index < stream.size()) {
                all.push_back(stream[index]);
                any = true;
            }
        }
        if (!any) {
            return all;
        }
    }
}

Groups Repeat(const Groups& groups, int times)
{
    Groups all;
    // A count of zero or less gives no groups.
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), groups.begin(), groups.end());
    }
    return all;
}

}  // namespace RadioTests
