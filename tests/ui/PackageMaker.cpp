#include "PackageMaker.h"

#include "bootloader/install/PackageSettings.h"
#include "platform/DeviceRoot.h"
#include "tools/ov1pack/PackageWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace UITests {

void WriteSimplePackage(const std::string& devicePath, const std::string& password)
{
    Ov1Pack::PackageWriter writer(Boot::PackageSettings::PackageKey());
    writer.SetHardwareFamily(1);
    if (!password.empty()) {
        writer.SetPassword(password);
    }
    writer.AddBytes(1, 1, 0, "begin");
    writer.AddBytes(12, 1, 0, "end");
    std::string host = Platform::MapPath(devicePath);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::string error;
    ASSERT_TRUE(writer.Write(host, error)) << error;
}

}  // namespace UITests
