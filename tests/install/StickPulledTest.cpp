// The stick pulled out in the middle of an install: the package's reads fail from then on (as the
// file calls make them fail on a pulled stick), the component being installed fails, the install
// ends as a failure, and the installed-state file names only what is whole.

#include "tests/install/InstallTest.h"

#include "CoreSystem/GzipPipe.h"
#include "platform/FileFaults.h"
#include "tests/support/ArchiveBuilder.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace InstallTests {
namespace {

using Operation = Platform::FileFaults::Operation;
using TestSupport::BuildTarGz;
using TestSupport::File;

TEST_F(InstallTest, AStickPulledMidInstallEndsTheInstallAsAFailureAndTheStateStaysHonest)
{
    // The OS's file is large and does not compress: its archive is read long after its first
    // file is begun, as it is more than the decoder can inflate ahead of the writing.
    constexpr size_t kLarge = 2 * CoreSystem::GzipPipe::kDepth * CoreSystem::GzipReader::kOutputBlockSize;
    auto package = [](int version) {
        return std::vector<Component>{
            {4, version, 0, BuildTarGz({File("app/main", "main " + std::to_string(version))}), ""},
            {3, version, 1, BuildTarGz({File("bin/large", RandomBytes(kLarge, static_cast<uint32_t>(version)))}), ""}};
    };
    ASSERT_EQ(Install(WritePackage(package(1))), 1);
    std::map<int, int> records;
    Boot::InstallPackage::ReadInstalledState(kStatePath, records);
    ASSERT_EQ(records, (std::map<int, int>{{3, 1}, {4, 1}}));

    WritePackage(package(2), "/mnt/stick/second.ov1");
    bool pulled = false;
    Platform::FileFaults::SetHook([&](Operation operation, const std::string& path) {
        if (!pulled && operation == Operation::Create && path.rfind("/fs/etfs/os/", 0) == 0) {
            pulled = true;
            fs::rename(Host("/mnt/stick"), Host("/.host/stick-out"));
        }
        return 0;
    });
    const int status = Install("/mnt/stick/second.ov1");
    Platform::FileFaults::SetHook(nullptr);
    ASSERT_TRUE(pulled) << "the OS's extraction never began";
    EXPECT_NE(status, 1) << "an install from a pulled stick succeeded";
    EXPECT_NE(fs::file_size(Host("/.host/stick-out/second.ov1")), 0u);

    // The application came whole before the pull; the OS's record went before its files changed.
    records.clear();
    Boot::InstallPackage::ReadInstalledState(kStatePath, records);
    EXPECT_EQ(records, (std::map<int, int>{{4, 2}}));
    EXPECT_EQ(ReadFile("/fs/etfs/app/main"), "main 2");
    // The install log, on the stick, says no more than what came before the pull.
    const std::string log = ReadFile("/.host/stick-out/install.log");
    EXPECT_NE(log.find("Install: Component Type: 3"), std::string::npos) << log;
    EXPECT_EQ(log.find("Installation successful"), std::string::npos) << log;
}

}  // namespace
}  // namespace InstallTests
