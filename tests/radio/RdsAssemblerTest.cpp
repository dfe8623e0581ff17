// RDS assembly from tables of groups: call letters and PTY only when repeated, the programme
// service name and RadioText only after two equal cycles, segments before segment 0 dropped,
// unprintable characters, the A/B flag, group versions B ignored, and the groups interleaved
// as stations send them.

#include "radio/RdsAssembler.h"
#include "tests/support/RdsGroups.h"

#include <gtest/gtest.h>

#include <string>

namespace RadioTests {
namespace {

// What RadioText reads as while no text is published: 64 spaces.
const std::string kBlankText(64, ' ');
// What the programme service name reads as while none is published: 8 spaces.
const std::string kBlankName(8, ' ');
// 52 characters, so Padded adds 12 spaces.
const std::string kText1 = "Morning show with the news at the top of every hour.";
// 42 characters, so Padded adds 22 spaces.
const std::string kText2 = "Now playing: a very long song title indeed";

// The form a published RadioText takes: the text filled with spaces to 64 characters; a longer
// text would be cut to 64.
std::string Padded(const std::string& text)
{
    std::string padded = text;
    padded.resize(64, ' ');
    return padded;
}

// Segments 1 to 15 of a cycle, the ones a cycle must not start with.
Groups WithoutSegmentZero(const Groups& cycle) { return Groups(cycle.begin() + 1, cycle.end()); }

// The groups with more bits of block B set: in a group 0A, bits 2 to 4 are the decoder
// identification, music/speech and traffic announcement bits, which real stations set.
Groups WithBlockBBits(Groups groups, uint16_t bits)
{
    for (Group& group : groups) {
        // OR keeps the bits already in block B, such as the segment address. The cast is needed
        // because the OR is done in int. For example, 0x001C sets bits 2, 3 and 4.
        group.b = static_cast<uint16_t>(group.b | bits);
    }
    return groups;
}

// Segments first to last (inclusive) of a cycle.
Groups Segments(const Groups& cycle, size_t first, size_t last)
{
    // last is inclusive, so Segments(cycle, 0, 7) returns 8 groups; last must be below
    // cycle.size().
    return Groups(cycle.begin() + static_cast<long>(first), cycle.begin() + static_cast<long>(last) + 1);
}

// One parameterised case: name becomes the test name, region goes with every group, groups are fed
// in order, and expected is the whole record after the last group.
struct AssemblyCase {
    const char* name;
    int region;
    Groups groups;
    RdsData expected;
};

// The expected record, with the blank text, PTY 0 and call letters "WAAA" unless given. The
// call-letter rows pass their own letters, including "    " and "" when none are published.
RdsData Record(const std::string& name, const std::string& text = kBlankText, unsigned pty = 0,
               const std::string& letters = "WAAA")
{
    RdsData record;
    record.programServiceName = name;
    record.radioText = text;
    record.pty = static_cast<uint8_t>(pty);
    record.callLetters = letters;
    return record;
}

class RdsAssemblerTest : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(RdsAssemblerTest, BuildsTheRecordFromTheGroups)
{
    const AssemblyCase& c = GetParam();
    // One assembler and one record serve all groups of a case, so state built by earlier groups,
    // such as a first cycle, carries into later ones.
    RdsAssembler assembler;
    RdsData record;
    for (const Group& group : c.groups) {
        // AddGroup writes into record in place; only the state after the last group is checked.
        assembler.AddGroup(group.a, group.b, group.c, group.d, c.region, record);
    }
    EXPECT_EQ(record.programServiceName, c.expected.programServiceName);
    EXPECT_EQ(record.radioText, c.expected.radioText);
    // Cast to int so a failure prints PTY as a number rather than as a character.
    EXPECT_EQ(static_cast<int>(record.pty), static_cast<int>(c.expected.pty));
    EXPECT_EQ(record.callLetters, c.expected.callLetters);
}

// The last argument names each instance after its case, so names must be unique and made of
// letters, digits and underscores. Among others, the rows check that one PI gives no call letters
// while two equal ones do, and that region 1 leaves the letters empty. A PTY is taken only once it
// comes twice running, then stays until another repeats. An A/B flag change blanks the RadioText
// at once, even on a dropped segment.
INSTANTIATE_TEST_SUITE_P(
    Groups, RdsAssemblerTest,
    ::testing::Values(
        // Programme service name.
        AssemblyCase{"OneCycleOnlyBecomesThePreviousName", 0, ServiceNameCycle("ABCDEFGH"), Record(kBlankName)},
        AssemblyCase{"TwoEqualCyclesPublishTheName", 0, Repeat(ServiceNameCycle("ABCDEFGH"), 2), Record("ABCDEFGH")},
        AssemblyCase{"TwoDifferentCyclesPublishNothing", 0,
                     JoinGroups({ServiceNameCycle("ABCDEFGH"), ServiceNameCycle("IJKLMNOP")}), Record(kBlankName)},
        AssemblyCase{"ANewNameIsPublishedOnceItRepeats", 0,
                     JoinGroups({Repeat(ServiceNameCycle("ABCDEFGH"), 2), Repeat(ServiceNameCycle("IJKLMNOP"), 2)}),
                     Record("IJKLMNOP")},
        AssemblyCase{"SegmentsBeforeSegmentZeroAreDropped", 0,
                     JoinGroups({{ServiceNameSegment(1, 'Z', 'Z'), ServiceNameSegment(2, 'Z', 'Z'),
                                  ServiceNameSegment(3, 'Z', 'Z')},
                                 Repeat(ServiceNameCycle("ABCDEFGH"), 2)}),
                     Record("ABCDEFGH")},
        AssemblyCase{"AnUnprintableCharacterKeepsThePosition", 0,
                     Repeat(ServiceNameCycle("AB\x1F"
                                             "DEFG\x7F"),
                            2),
                     Record("AB DEFG ")},
        // Once "ABCDEFGH" stands, cycles whose second and seventh characters are 0x7F and 0x1F
        // keep publishing it.
        AssemblyCase{"UnprintableCharactersKeepTheNameBuiltBefore", 0,
                     JoinGroups({Repeat(ServiceNameCycle("ABCDEFGH"), 2), Repeat(ServiceNameCycle("A\x7F"
                                                                                                  "CDEF\x1F"
                                                                                                  "H"),
                                                                                 2)}),
                     Record("ABCDEFGH")},
        AssemblyCase{"TheOtherLowBitsOfBlockBDoNotMoveTheSegment", 0,
                     Repeat(WithBlockBBits(ServiceNameCycle("ABCDEFGH"), 0x001C), 2), Record("ABCDEFGH")},
        AssemblyCase{"GroupZeroBIsIgnored", 0, Repeat(ServiceNameCycle("ZZZZZZZZ", 0, true), 2), Record(kBlankName)},
        // RadioText.
        AssemblyCase{"OneRadioTextCycleIsNotPublished", 0, RadioTextCycle(kText1, 0), Record(kBlankName)},
        AssemblyCase{"TwoEqualRadioTextCyclesPublish", 0, Repeat(RadioTextCycle(kText1, 0), 2),
                     Record(kBlankName, Padded(kText1))},
        AssemblyCase{"RadioTextSegmentsBeforeSegmentZeroAreDropped", 0,
                     JoinGroups({WithoutSegmentZero(RadioTextCycle(std::string(64, 'X'), 0)),
                                 Repeat(RadioTextCycle(kText1, 0), 2)}),
                     Record(kBlankName, Padded(kText1))},
        AssemblyCase{"AChangedAbFlagBlanksTheTextAtOnce", 0,
                     JoinGroups({Repeat(RadioTextCycle(kText1, 0), 2), {RadioTextSegment(0, "Now ", 1)}}),
                     Record(kBlankName)},
        AssemblyCase{"TheNewTextFollowsAfterTwoCycles", 0,
                     JoinGroups({Repeat(RadioTextCycle(kText1, 0), 2), Repeat(RadioTextCycle(kText2, 1), 2)}),
                     Record(kBlankName, Padded(kText2))},
        AssemblyCase{"OneCycleAfterTheFlagChangeLeavesItBlank", 0,
                     JoinGroups({Repeat(RadioTextCycle(kText1, 0), 2), RadioTextCycle(kText2, 1)}), Record(kBlankName)},
        // The flag flips in the middle of a cycle: the text is blank from that segment on, and
        // the text of the new flag follows once it has come twice.
        AssemblyCase{"SegmentsOfTheSameFlagKeepTheText", 0,
                     JoinGroups({Repeat(RadioTextCycle(kText1, 0), 2), Segments(RadioTextCycle(kText1, 0), 0, 9)}),
                     Record(kBlankName, Padded(kText1))},
        AssemblyCase{"AnAbFlipInTheMiddleOfACycleBlanksTheText", 0,
                     JoinGroups({Repeat(RadioTextCycle(kText1, 0), 2), Segments(RadioTextCycle(kText1, 0), 0, 7),
                                 Segments(RadioTextCycle(kText1, 1), 8, 8)}),
                     Record(kBlankName)},
        AssemblyCase{"AfterAnAbFlipInTheMiddleOfACycleTheNewTextFollows", 0,
                     JoinGroups({Repeat(RadioTextCycle(kText1, 0), 2), Segments(RadioTextCycle(kText1, 0), 0, 7),
                                 Segments(RadioTextCycle(kText2, 1), 8, 15), Repeat(RadioTextCycle(kText2, 1), 2)}),
                     Record(kBlankName, Padded(kText2))},
        AssemblyCase{"GroupTwoBIsIgnored", 0, Repeat(RadioTextCycle(kText1, 0, true), 2), Record(kBlankName)},
        // A flag change blanks the text even on a segment that is dropped (it comes before
        // segment 0 of a cycle).
        AssemblyCase{"AnAbFlipOnADroppedSegmentBlanksTheText", 0,
                     JoinGroups({Repeat(RadioTextCycle(kText1, 0), 2), {RadioTextSegment(5, "Now ", 1)}}),
                     Record(kBlankName)},
        AssemblyCase{"AfterAnAbFlipOnADroppedSegmentTheNewTextFollows", 0,
                     JoinGroups({Repeat(RadioTextCycle(kText1, 0), 2),
                                 {RadioTextSegment(5, "Now ", 1)},
                                 Repeat(RadioTextCycle(kText2, 1), 2)}),
                     Record(kBlankName, Padded(kText2))},
        // Name, RadioText and other groups interleaved, as a station sends them.
        AssemblyCase{"InterleavedNameAndTextBothPublish", 0,
                     Interleave({Repeat(ServiceNameCycle("ABCDEFGH", 10), 2),
                                 Repeat(RadioTextCycle(kText1, 0, false, kPi, 10), 2), Groups(8, OtherGroup(kPi, 10))}),
                     Record("ABCDEFGH", Padded(kText1), 10)},
        AssemblyCase{"InterleavedTextChangeWhileTheNameStands", 0,
                     Interleave({Repeat(ServiceNameCycle("ABCDEFGH", 10), 6),
                                 JoinGroups({Repeat(RadioTextCycle(kText1, 0, false, kPi, 10), 2),
                                             Repeat(RadioTextCycle(kText2, 1, false, kPi, 10), 2)})}),
                     Record("ABCDEFGH", Padded(kText2), 10)},
        AssemblyCase{"InterleavedNameChangeWhileTheTextStands", 0,
                     Interleave({JoinGroups({Repeat(ServiceNameCycle("ABCDEFGH", 10), 2),
                                             Repeat(ServiceNameCycle("IJKLMNOP", 10), 2)}),
                                 Repeat(RadioTextCycle(kText1, 0, false, kPi, 10), 2)}),
                     Record("IJKLMNOP", Padded(kText1), 10)},
        // Call letters and PTY.
        AssemblyCase{
            "OnePiLeavesTheCallLettersBlank", 0, {OtherGroup(0x1000, 0)}, Record(kBlankName, kBlankText, 0, "    ")},
        AssemblyCase{"APiSeenTwiceGivesTheCallLetters",
                     0,
                     {OtherGroup(0x1000, 0), OtherGroup(0x1000, 0)},
                     Record(kBlankName, kBlankText, 0, "KAAA")},
        AssemblyCase{"APiThatChangesEveryGroupGivesNoCallLetters",
                     0,
                     {OtherGroup(0x1000, 0), OtherGroup(0x9950, 0), OtherGroup(0x1000, 0)},
                     Record(kBlankName, kBlankText, 0, "    ")},
        AssemblyCase{"InRegionOneTheCallLettersBecomeEmpty",
                     1,
                     {OtherGroup(0x1000, 0), OtherGroup(0x1000, 0)},
                     Record(kBlankName, kBlankText, 0, "")},
        AssemblyCase{"APtyIsTakenWhenItRepeats",
                     0,
                     {OtherGroup(kPi, 3), OtherGroup(kPi, 5), OtherGroup(kPi, 5)},
                     Record(kBlankName, kBlankText, 5)},
        AssemblyCase{"APtyStaysUntilAnotherOneRepeats",
                     0,
                     {OtherGroup(kPi, 5), OtherGroup(kPi, 5), OtherGroup(kPi, 9), OtherGroup(kPi, 3)},
                     Record(kBlankName, kBlankText, 5)}),
    [](const ::testing::TestParamInfo<AssemblyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace RadioTests
