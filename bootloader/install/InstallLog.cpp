#include "bootloader/install/InstallLog.h"

#include "CoreSystem/Utilities.h"
#include "platform/DeviceRoot.h"

namespace Boot {

namespace {

void OpenStream(std::ofstream& stream, const std::string& path, std::ios::openmode mode)
{
    if (stream.is_open()) {
        stream.close();
    }
    stream.clear();
    stream.open(Platform::MapPath(path), mode);
}

}  // namespace

void InstallLog::Open(const std::string& folder)
{
    path_ = folder + kFileName;
    OpenStream(stream_, path_, std::ios::out | std::ios::trunc);
    opened_ = stream_.is_open();
}

void InstallLog::EnsureOpen(const std::string& folder)
{
    if (stream_.is_open() && !stream_.fail() && path_ == folder + kFileName) {
        return;
    }
    if (opened_ && path_ == folder + kFileName) {
        OpenStream(stream_, path_, std::ios::out | std::ios::app);
        return;
    }
    Open(folder);
}

void InstallLog::WriteRaw(const std::string& text, bool lineEnd)
{
    stream_ << text;
    if (lineEnd) {
        stream_ << "\r\n";
    }
    stream_.flush();
}

void InstallLog::WriteLine(const std::string& text)
{
    if (!stream_.fail()) {
        WriteRaw(text, true);
    }
}

void InstallLog::WriteText(const std::string& text)
{
    if (!stream_.fail()) {
        WriteRaw(text, false);
    }
}

void InstallLog::Close()
{
    stream_.close();
    if (path_.empty()) {
        return;
    }
    CoreSystem::Utilities::SyncFile(path_.c_str());
}

}  // namespace Boot
