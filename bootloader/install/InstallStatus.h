#pragma once
// Results of an install, as the install driver and the installers return them; the result screen
// shows a text for each.

namespace Boot {

enum InstallStatus {
    kInstallFailed = 0,              // "Error"
    kInstallSucceeded = 1,           // "Success"
    kInstallInvalidFile = 301,       // "Invalid File"
    kInstallPartNumberLocked = 303,  // "Part Number Match Failed"
    kInstallCorruptedArchive = 304,  // "Corrupted TAR File"
    kInstallUnknownType = 307,       // "Invalid Component Type"
    kInstallPasswordRejected = 309,  // "Password Incorrect"
    kInstallWrongHardware = 402,     // "Hardware Family Mismatch"
    kInstallNoPartNumber = 403,      // "Missing Part Number"
    kInstallNoSerialNumber = 404,    // "Missing Serial Number"
};

}  // namespace Boot
