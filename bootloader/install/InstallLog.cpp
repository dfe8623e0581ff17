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
        WriteRaw(Printable(text), true);
    }
}

void InstallLog::WriteText(const std::string& text)
{
    if (failed_) {
        return;
    }
    if (!text.empty() && text.back() == '\n') {
        WriteRaw(Printable(text.substr(0, text.size() - 1)) + "\n", false);
    } else {
        WriteRaw(Printable(text), false);
    }
}

std::string InstallLog::Printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                static const char kHex[] = "0123456789abcdef";
                out += "\\x";
                out += kHex[byte >> 4];
                out += kHex[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
    return out;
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
