#include "tests/support/PackageFiles.h"

#include "bootloader/install/PackageSettings.h"
#include "platform/DeviceRoot.h"

#include <filesystem>

namespace TestSupport {

Ov1Pack::PackageWriter NewPackageWriter() { return Ov1Pack::PackageWriter(Boot::PackageSettings::PackageKey()); }

::testing::AssertionResult WritePackageFile(const Ov1Pack::PackageWriter& writer, const std::string& devicePath)
{
    const std::string host = Platform::MapPath(devicePath);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ignored);
    std::string error;
    if (!writer.Write(host, error)) {
        return ::testing::AssertionFailure() << "cannot write " << devicePath << ": " << error;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace TestSupport
