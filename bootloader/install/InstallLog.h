#pragma once
// The install log: "install.log" on the USB stick, one line per install step. Every line ends in
// CR LF (a few error texts carry their own LF) and is flushed at once, so a log survives a power
// cut up to its last line. While the file could not be opened (no stick) or a write has failed,
// lines are skipped silently. A log that does not open for any reason but a missing folder (a
// folder or a FIFO standing at its name, which is refused without waiting) is told on standard
// output, with what stands there or why: "Bootloader: the install runs with no log:
// /mnt/stick/install.log is a folder".
// The file is one of the program's own (DeviceFiles::OpenOwnFile): never written through a link.
//
// Paths are device paths; on the host they map into the device root.

#include "CoreSystem/FileHandles.h"

#include <string>

namespace Boot {

class InstallLog {
public:
    static constexpr const char* kFileName = "install.log";

    InstallLog() = default;
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;

    // Creates or truncates "install.log" in the folder (which ends in "/"). Failure leaves the
    // log failed.
    void Open(const std::string& folder);
    // Opens the log in the folder unless it is open and good already: used when an install
    // begins, so that a stick put in after start-up still gets its log. A log this object had
    // open before is continued; any other file there is replaced, as at start-up.
    void EnsureOpen(const std::string& folder);

    // Writes the text, then CR LF when lineEnd is set, at once; whatever the log's state (a log
    // that is not open fails then).
    void WriteRaw(const std::string& text, bool lineEnd);
    // The text as one line (CR LF), escaped for printing (Platform::PrintableText); nothing while
    // the log is failed.
    void WriteLine(const std::string& text);
    // The text with its control characters escaped but for a line feed at its end; nothing while
    // the log is failed.
    void WriteText(const std::string& text);

    // Closes the file and syncs it to the stick.
    void Close();

    bool IsOpen() const { return static_cast<bool>(descriptor_); }
    // The file could not be opened, a write to it failed, or a log not open was written to or
    // closed; until the next Open.
    bool IsFailed() const { return failed_; }
    // Device path of the file ("" before the first Open).
    const std::string& Path() const { return path_; }

private:
    // Opens the file at path_ anew with the flags (closing what was open); the failed state starts
    // over.
    void OpenFile(int flags);

    CoreSystem::DescriptorHandle descriptor_;
    bool failed_ = false;
    std::string path_;
    bool opened_ = false;  // a file has been open at path_ in the life of this object
};

}  // namespace Boot
