/*
 * Helpers for installer tests. Pack writes a one-component package to the stick, loads it and
 * keeps its entry and stream; PackCutShort instead sets entry_ and stream_ from an in-memory
 * stream shorter than the entry claims. Run passes entry_, stream_, progress_ and log_ to the
 * installer, so either Pack or PackCutShort must come first. The log readers re-read the install
 * log file on every call.
 */
#include "tests/support/BootImageTest.h"

#include "tests/support/LogLines.h"
#include "tests/support/PackageFiles.h"

#include <fstream>

namespace BootImageTests {

void BootImageTest::SetUp()
{
    DeviceTest::SetUp();
    MakeFolder(kStick);
    log_.Open(kStick);
}

void BootImageTest::Pack(int32_t type, int32_t version, const std::string& data)
{
    Ov1Pack::PackageWriter writer = TestSupport::NewPackageWriter();
    writer.AddBytes(type, version, 0, data);
    ASSERT_TRUE(TestSupport::WritePackageFile(writer, "/mnt/usb/component.ov1"));
    // Kept as a member for the whole test, since the stream it hands out is used later by Run.
    package_ = std::make_unique<Boot::InstallPackage>("");
    package_->Load("/mnt/usb/component.ov1");
    ASSERT_TRUE(package_->IsLoaded());
    std::istream* stream = nullptr;
    ASSERT_TRUE(package_->GetComponent(0, stream, entry_));
    stream_ = stream;
}

void BootImageTest::RewriteComponent(const std::string& data)
{
    // The sizes must match, so only the component's own bytes at entry_.offset are replaced.
    ASSERT_EQ(data.size(), entry_.size);
    std::fstream file(Host("/mnt/usb/component.ov1"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(entry_.offset));
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(file.flush());
}

std::string BootImageTest::ChangedLine(const std::string& what)
{
    return what + ": Nothing programmed: component data changed since the package was checked (CRC-32 0x";
}

void BootImageTest::PackCutShort(int32_t type, int32_t version, const std::string& data, uint64_t claimedSize)
{
    // 100 filler bytes put the component at a nonzero offset, as in a real package. The entry then
    // claims claimedSize, which is more than the data actually present.
    const std::string header(100, 'H');
    shortStream_ = std::make_unique<std::istringstream>(header + data);
    entry_ = Boot::InstallPackageEntry();
    entry_.type = type;
    entry_.version = version;
    entry_.offset = header.size();
    entry_.size = claimedSize;
    stream_ = shortStream_.get();
}

int BootImageTest::Run(Boot::ComponentInstallerBase& installer)
{
    return installer.Install(&progress_, entry_, *stream_, kBase, kScale, &log_);
}

std::vector<std::string> BootImageTest::LogLines() const
{
    return TestSupport::SplitLogLines(ReadFile(std::string(kStick) + Boot::InstallLog::kFileName));
}

std::string BootImageTest::LastLogLine() const
{
    std::vector<std::string> lines = LogLines();
    return lines.empty() ? std::string() : lines.back();
}

bool BootImageTest::Logged(const std::string& line) const
{
    for (const std::string& logged : LogLines()) {
        // Exact whole-line match; a line that only starts with the text does not count.
        if (logged == line) {
            return true;
        }
    }
    return false;
}

int BootImageTest::MiddlePercent() const
{
    // Base plus half the image size times the scale. A 1000-byte component gives 20 + 500 * 0.01 =
    // 25; integer halving makes 1001 bytes give the same.
    return static_cast<int>(kBase + static_cast<float>(entry_.size / 2) * kScale);
}

}  // namespace BootImageTests
