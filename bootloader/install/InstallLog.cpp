#include "bootloader/install/InstallLog.h"

#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"

#include <fcntl.h>

namespace Boot {

void InstallLog::OpenFile(int flags)
{
    descriptor_.reset();
    descriptor_.reset(Platform::DeviceFiles::OpenOwnFile(path_, flags, 0666));
    failed_ = !descriptor_;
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
        WriteRaw(text, true);
    }
}

void InstallLog::WriteText(const std::string& text)
{
    if (!failed_) {
        WriteRaw(text, false);
    }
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
