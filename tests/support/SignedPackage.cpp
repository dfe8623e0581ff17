/*
 * Builds packages signed with the build's package key and writes them through the device-root
 * mapping at a device path.
 */
#include "tests/support/SignedPackage.h"

#include "bootloader/install/PackageSettings.h"
#include "platform/DeviceRoot.h"

#include <filesystem>

namespace TestSupport {

Ov1Pack::PackageWriter NewPackageWriter() { return Ov1Pack::PackageWriter(Boot::PackageSettings::PackageKey()); }

bool WriteSignedPackage(const Ov1Pack::PackageWriter& writer, const std::string& devicePath, std::string& error)
{
    const std::string host = Platform::MapPath(devicePath);
    std::error_code ignored;
    // Errors here are ignored; a folder that is still missing makes Write fail and report it.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ignored);
    return writer.Write(host, error);
}

}  // namespace TestSupport
