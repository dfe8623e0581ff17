/*
 * Block B is split into group code, PTY, segment number and A/B flag, and the characters of blocks
 * C and D go into a working text. Each text keeps a working copy, the last complete cycle and a
 * bitmask of segments seen. A full mask hands both copies to CompleteCycle, which publishes or
 * swaps them, and the mask is then cleared.
 */
#include "radio/RdsAssembler.h"

#include "radio/RdsCodes.h"

#include <utility>

namespace {

constexpr size_t kServiceNameLength = 8;
constexpr size_t kRadioTextLength = 64;
// Bit s stands for segment s: four two-character segments fill 8 characters, and sixteen
// four-character segments fill 64.
constexpr unsigned kAllServiceNameSegments = 0xF;
constexpr unsigned kAllRadioTextSegments = 0xFFFF;

// Group type and version, bits 15 to 11 of block B.
constexpr unsigned kGroup0A = 0;
constexpr unsigned kGroup2A = 4;

void Put(std::string& text, size_t position, unsigned character)
{
    if (IsRdsPrintable(static_cast<int>(character))) {
        text[position] = static_cast<char>(character);
    }
}

// A complete cycle: published when it repeats the one before, else it becomes the one before
// (the two texts change places).
void CompleteCycle(std::string& work, std::string& previous, std::string& published)
{
    // Example: a first cycle "ABC" differs from the blank previous text and is swapped into
    // previous. A second cycle "ABC" then matches and is published.
    if (work == previous) {
        published = work;
    } else {
        std::swap(work, previous);
    }
}

}  // namespace

RdsAssembler::RdsAssembler()
    : serviceName_(kServiceNameLength, ' '),
      previousServiceName_(kServiceNameLength, ' '),
      radioText_(kRadioTextLength, ' '),
      previousRadioText_(kRadioTextLength, ' ')
{
}

void RdsAssembler::AddGroup(uint16_t pi, uint16_t blockB, uint16_t blockC, uint16_t blockD, int region, RdsData& record)
{
    // previousPi_ starts at 0, so the first group counts only when its PI is 0.
    if (pi == previousPi_) {
        record.callLetters = PiToCallLetters(region, pi);
    }
    const uint8_t pty = static_cast<uint8_t>((blockB >> 5) & 0x1F);
    if (pty == previousPty_) {
        record.pty = pty;
    }
    // Example: blockB 0x2145 gives group 4 (2A), PTY 10, A/B flag 0 and segment 5, whose
    // characters land at positions 20 to 23.
    const unsigned group = blockB >> 11;
    if (group == kGroup0A) {
        AddServiceNameSegment(blockB, blockD, record);
    } else if (group == kGroup2A) {
        AddRadioTextSegment(blockB, blockC, blockD, record);
    }
    previousPi_ = pi;
    previousPty_ = pty;
}

void RdsAssembler::AddServiceNameSegment(uint16_t blockB, uint16_t blockD, RdsData& record)
{
    const unsigned segment = blockB & 3;
    // After a completed cycle the mask is 0 again, so the next cycle waits for segment 0. A
    // repeated segment only rewrites its own characters.
    if (!(serviceNameSegments_ & 1) && segment != 0) {
        return;
    }
    serviceNameSegments_ |= 1u << segment;
    Put(serviceName_, 2 * segment, blockD >> 8);
    Put(serviceName_, 2 * segment + 1, blockD & 0xFF);
    if (serviceNameSegments_ == kAllServiceNameSegments) {
        CompleteCycle(serviceName_, previousServiceName_, record.programServiceName);
        serviceNameSegments_ = 0;
    }
}

void RdsAssembler::AddRadioTextSegment(uint16_t blockB, uint16_t blockC, uint16_t blockD, RdsData& record)
{
    const unsigned flag = (blockB >> 4) & 1;
    // Only the published text is blanked. The working text, its previous cycle and the segment
    // mask carry over.
    if (flag != radioTextFlag_) {
        record.radioText = std::string(kRadioTextLength, ' ');
        radioTextFlag_ = flag;
    }
    const unsigned segment = blockB & 15;
    if (!(radioTextSegments_ & 1) && segment != 0) {
        return;
    }
    radioTextSegments_ |= 1u << segment;
    Put(radioText_, 4 * segment, blockC >> 8);
    Put(radioText_, 4 * segment + 1, blockC & 0xFF);
    Put(radioText_, 4 * segment + 2, blockD >> 8);
    Put(radioText_, 4 * segment + 3, blockD & 0xFF);
    if (radioTextSegments_ == kAllRadioTextSegments) {
        CompleteCycle(radioText_, previousRadioText_, record.radioText);
        radioTextSegments_ = 0;
    }
}
