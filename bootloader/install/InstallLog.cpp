#include "bootloader/install/InstallLog.h"

#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/PrintableText.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace Boot {

void InstallLog::OpenFile(int flags)
{
    descriptor_.reset();
    descriptor_.reset(Platform::DeviceFiles::OpenOwnFile(path_, flags, 0666));
    failed_ = !descriptor_;
    // With no stick there is no folder for the log, and that goes unsaid; anything else that
    // keeps the log from opening (a folder or a FIFO at its name, a stick that takes no writes)
    // is told, as the install then runs with no log.
    if (failed_ && errno != ENOENT) {
        const int error = errno;
        struct stat info;
        std::cout << "Bootloader: the install runs with no log: " << Platform::PrintableText(path_);
        if (Platform::DeviceFiles::Lstat(path_, info) == 0 && !S_ISREG(info.st_mode)) {
            std::cout << " is " << Platform::DeviceFiles::KindName(info.st_mode) << std::endl;
        } else {
            std::cout << ": " << std::strerror(error) << std::endl;
        }
    }
}

void InstallLog::Open(const std::string& folder)
{
    path_ = folder + kFileName;
    OpenFile(O_WRONLY | O_CREAT | O_TRUNC);
    opened_ = IsOpen();
}

void InstallLog::EnsureOpen(const std::string& folder)
{
    if (IsOpen() && !failed_ && path_ == folder + kFileName) {
        return;
    }
    if (opened_ && path_ == folder + kFileName) {
        OpenFile(O_WRONLY | O_CREAT | O_APPEND);
        return;
    }
    Open(folder);
}

void InstallLog::WriteRaw(const std::string& text, bool lineEnd)
{
    if (failed_ || (text.empty() && !lineEnd)) {
        return;
    }
    const std::string bytes = lineEnd ? text + "\r\n" : text;
    if (!descriptor_ || Platform::DeviceFiles::WriteAll(descriptor_.get(), bytes.data(), bytes.size()) != bytes.size()) {
        failed_ = true;
    }
}

void InstallLog::WriteLine(const std::string& text)
{
    if (!failed_) {
        WriteRaw(Platform::PrintableText(text), true);
    }
}

void InstallLog::WriteText(const std::string& text)
{
    if (failed_) {
        return;
    }
    WriteRaw(Platform::PrintableTextKeepingLineEnd(text), false);
}

void InstallLog::Close()
{
    if (descriptor_.Close() != 0) {
        failed_ = true;
    }
    if (path_.empty()) {
        return;
    }
    CoreSystem::Utilities::SyncFile(path_.c_str());
}

}  // namespace Boot
