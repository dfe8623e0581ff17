#pragma once
// What the receiver driver has decoded of the RDS (RBDS) data of the station tuned: one record
// inside the driver, copies handed to callers. A new record is blank.

#include <cstdint>
#include <string>

struct RdsData {
    uint8_t pty = 0;                   // programme type, 0 to 31
    std::string callLetters = "    ";  // 3 or 4 letters, or empty, once a PI has been seen twice
    std::string programServiceName = std::string(8, ' ');
    std::string radioText = std::string(64, ' ');

    bool operator==(const RdsData& other) const
    {
        return pty == other.pty && callLetters == other.callLetters && programServiceName == other.programServiceName &&
               radioText == other.radioText;
    }
};
