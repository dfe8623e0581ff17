#pragma once
// RDS groups for the tests, built from what they carry: programme service name and RadioText
// cycles (groups 0A and 2A, or their B versions) and plain groups of a PI and PTY.

#include "platform/simulation/TunerChip.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RadioTests {

using Group = Platform::TunerChip::RdsGroup;
using Groups = std::vector<Group>;

constexpr uint16_t kPi = 0x54A8;  // WAAA

// Group 0A (or 0B) with two characters of the name in block D.
Group ServiceNameSegment(unsigned segment, char first, char second, unsigned pty = 0, bool versionB = false,
                         uint16_t pi = kPi);
// The four segments of an 8-character name, in order.
Groups ServiceNameCycle(const std::string& name, unsigned pty = 0, bool versionB = false, uint16_t pi = kPi);
// Group 2A (or 2B) with four characters of the text in blocks C and D.
Group RadioTextSegment(unsigned segment, const std::string& four, unsigned abFlag, bool versionB = false,
                       uint16_t pi = kPi, unsigned pty = 0);
// The sixteen segments of a text (padded with spaces to 64 characters), in order.
Groups RadioTextCycle(const std::string& text, unsigned abFlag, bool versionB = false, uint16_t pi = kPi,
                      unsigned pty = 0);
// A group of another type (1A) with the PI and PTY.
Group OtherGroup(uint16_t pi, unsigned pty);

Groups JoinGroups(const std::vector<Groups>& parts);
// The groups of the streams interleaved as a station sends them: one group of each stream in
// turn, each stream in its own order, until all are used.
Groups Interleave(const std::vector<Groups>& streams);
// The groups repeated.
Groups Repeat(const Groups& groups, int times);

}  // namespace RadioTests
