/*
 * Fixture helpers for the backup tests: SetUp prepares the backup's folder under the device root,
 * CopyBytes builds copy-file contents by hand, LinkTarget and MakeLink read and plant the link at
 * kPath through its host path, and ReadBack and Names report what the code under test left.
 * ReadBack always uses a new BackupFile, so it sees only what is on disk.
 */
#include "tests/backup/BackupFileTest.h"

#include "tests/support/ReadLink.h"

#include <unistd.h>

#include <filesystem>
#include <memory>

namespace BackupTest {

void BackupFileTest::SetUp()
{
    DeviceTest::SetUp();
    // The folder must exist before a test writes copies or a link into it.
    MakeFolder(kFolder);
}

std::string BackupFileTest::CopyBytes(uint32_t counter, uint32_t length, const std::string& data)
{
    std::string bytes;
    for (uint32_t word : {counter, length}) {
        for (int i = 0; i < 4; ++i) {
            // Takes byte i of the word, lowest first, so counter 1001 (0x3E9) becomes E9 03 00 00.
            bytes += static_cast<char>(word >> (8 * i));
        }
    }
    return bytes + data;
}

std::string BackupFileTest::CopyBytes(uint32_t counter, const std::string& data)
{
    return CopyBytes(counter, static_cast<uint32_t>(data.size()), data);
}

std::string BackupFileTest::LinkTarget() const { return TestSupport::ReadLink(Host(kPath)); }

void BackupFileTest::MakeLink(const std::string& target) const
{
    ASSERT_EQ(::symlink(target.c_str(), Host(kPath).c_str()), 0);
}

bool BackupFileTest::ReadBack(std::string& data) const
{
    CoreSystem::BackupFile backup(kPath);
    CoreSystem::BackupFile::ReadHandle handle;
    data.clear();
    if (!backup.OpenForRead(handle)) {
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[handle.dataLength + 1]);
    // Asks for one byte more than dataLength, so a file longer than its stored length reads too
    // much and is refused.
    ssize_t got = ::read(handle.descriptor.get(), buffer.get(), handle.dataLength + 1);
    if (got != static_cast<ssize_t>(handle.dataLength)) {
        return false;
    }
    data.assign(buffer.get(), handle.dataLength);
    return true;
}

std::set<std::string> BackupFileTest::Names() const
{
    std::set<std::string> names;
    std::error_code error;
    // The error_code overload yields an empty set for a missing folder instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(Host(kFolder), error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace BackupTest
