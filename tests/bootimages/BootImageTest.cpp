/*
 * Shared fixture for the boot image installer tests: it builds a single-component package, or a
 * stream that holds less than its entry claims, and hands the entry and stream to an installer
 * with fixed progress base and scale. SetUp must run first so the install log is open in the stick
 * folder; Pack or PackCutShort must come before Run, since both set entry_ and stream_. The log
 * helpers reread the log file from disk on each call, so they see everything written so far.
 */
#include "BootImageTest.h"

#include "bootloader/install/PackageSettings.h"
#include "tools/ov1pack/PackageWriter.h"

#include <fstream>
#include <random>

namespace BootImageTests {

std::string TestBytes(size_t length, uint32_t seed)
{
    // Same seed, same bytes: each byte is the low byte of the next 32-bit draw.
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

void BootImageTest::SetUp()
{
    DeviceTest::SetUp();
    MakeFolder(kStick);
    // The log can only be opened once its folder exists, hence this order.
    log_.Open(kStick);
}

void BootImageTest::Pack(int32_t type, int32_t version, const std::string& data)
{
    // Signed with the installer's own package key so Load accepts it.
    Ov1Pack::PackageWriter writer(Boot::PackageSettings::PackageKey());
    writer.AddBytes(type, version, 0, data);
    MakeFolder("/mnt/usb");
    std::string error;
    // ASSERT in a void function returns early, leaving entry_ and stream_ as they were.
    ASSERT_TRUE(writer.Write(Host("/mnt/usb/component.ov1"), error)) << error;
    // A new package replaces the previous one for each call.
    package_ = std::make_unique<Boot::InstallPackage>("");
    package_->Load("/mnt/usb/component.ov1");
    ASSERT_TRUE(package_->IsLoaded());
    std::ifstream* stream = nullptr;
    ASSERT_TRUE(package_->GetComponent(0, stream, entry_));
    stream_ = stream;
}

void BootImageTest::PackCutShort(int32_t type, int32_t version, const std::string& data, uint64_t claimedSize)
{
    const std::string header(100, 'H');
    // 100 filler bytes stand before the data so the entry's non-zero offset is exercised.
    shortStream_ = std::make_unique<std::istringstream>(header + data);
    entry_ = Boot::InstallPackageEntry();
    entry_.type = type;
    entry_.version = version;
    entry_.offset = header.size();
    // When claimedSize exceeds data.size(), reading the whole entry fails partway.
    entry_.size = claimedSize;
    stream_ = shortStream_.get();
}

int BootImageTest::Run(Boot::ComponentInstallerBase& installer)
{
    return installer.Install(&progress_, entry_, *stream_, kBase, kScale, &log_);
}

std::vector<std::string> BootImageTest::LogLines() const
{
    std::string text = ReadFile(std::string(kStick) + Boot::InstallLog::kFileName);
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    // Splits on CRLF; text after the last CRLF is kept as a final line, so "a\r\nb" gives {"a",
    // "b"} and "a\r\n" gives {"a"}.
    for (std::string::size_type end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::string BootImageTest::LastLogLine() const
{
    std::vector<std::string> lines = LogLines();
    // Empty string when the log has no lines.
    return lines.empty() ? std::string() : lines.back();
}

bool BootImageTest::Logged(const std::string& line) const
{
    for (const std::string& logged : LogLines()) {
        if (logged == line) {
            return true;
        }
    }
    return false;
}

int BootImageTest::MiddlePercent() const
{
    // entry_.size / 2 is integer division before the scale is applied, and the cast truncates; a
    // 3000-byte entry gives 20 + 1500 x 0.01 = 35.
    return static_cast<int>(kBase + static_cast<float>(entry_.size / 2) * kScale);
}

}  // namespace BootImageTests
