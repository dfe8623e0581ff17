#pragma once
// The assembly of RDS groups into the driver's RdsData record, as the RDS thread does it for
// each group it reads from the chip's FIFO. Holds what the thread keeps between groups: the
// previous PI and PTY, the programme service name and RadioText being assembled with the
// segments seen, and the last RadioText A/B flag. A new assembler is blank.
//
// Rules, group by group: call letters are taken when two groups in a row carry the same PI, the
// PTY when two in a row carry the same PTY. Group 0A carries two characters of the 8-character
// programme service name, group 2A four of the 64-character RadioText; a cycle starts with
// segment 0 (segments before it are dropped), a character that is not printable keeps the one
// the text held, and a text is published only when two complete cycles in a row agree. A change
// of the A/B flag blanks the published RadioText. Every other group (0B and 2B among them)
// changes neither text.

#include "radio/RdsData.h"

#include <cstdint>
#include <string>

class RdsAssembler {
public:
    RdsAssembler();

    // One group (blocks A to D) into the record; region selects the call-letter rules.
    void AddGroup(uint16_t pi, uint16_t blockB, uint16_t blockC, uint16_t blockD, int region, RdsData& record);

private:
    void AddServiceNameSegment(uint16_t blockB, uint16_t blockD, RdsData& record);
    void AddRadioTextSegment(uint16_t blockB, uint16_t blockC, uint16_t blockD, RdsData& record);

    uint16_t previousPi_ = 0;
    uint8_t previousPty_ = 0;
    std::string serviceName_;
    std::string previousServiceName_;
    unsigned serviceNameSegments_ = 0;  // bit s: segment s seen in this cycle
    std::string radioText_;
    std::string previousRadioText_;
    unsigned radioTextSegments_ = 0;
    unsigned radioTextFlag_ = 0;
};
