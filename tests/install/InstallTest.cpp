#include "InstallTest.h"

#include "CoreSystem/HardwareManager.h"
#include "bootloader/install/PackageSettings.h"
#include "platform/CoreHardware.h"
#include "platform/FactoryData.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace InstallTests {

std::string Noise(size_t length, uint32_t seed)
{
    std::string bytes(length, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

const char* InstallTest::kBase = "/fs/etfs/";
const char* InstallTest::kStatePath = "/fs/etfs/installed.ov1";

void InstallTest::SetUp()
{
    DeviceTest::SetUp();
    family_ = std::make_unique<TestSupport::ScopedEnvironment>("DEVICEFAMILY", "M2");
    base_ = std::make_unique<TestSupport::ScopedEnvironment>("AUTOLOADPATH", nullptr);
    CoreSystem::Hardware::Manager::ResetForTest();
    MakeFolder("/mnt/stick");
    MakeFolder(kBase);
}

void InstallTest::TearDown()
{
    manager_.reset();
    base_.reset();
    family_.reset();
    DeviceTest::TearDown();
}

void InstallTest::SetIdentity(uint32_t partNumber, uint32_t serialNumber)
{
    Platform::FactoryData data;
    data.partNumber = partNumber;
    data.serialNumber = serialNumber;
    std::string error;
    ASSERT_TRUE(data.Save(error)) << error;
    CoreSystem::Hardware::Manager::ResetForTest();
    Platform::InstallCoreHardware();
    hardwareReady_ = true;
}

Ov1Pack::PackageWriter InstallTest::NewWriter(const std::vector<Component>& components, int family) const
{
    Ov1Pack::PackageWriter writer(Boot::PackageSettings::PackageKey());
    writer.SetHardwareFamily(family);
    for (const Component& c : components) {
        if (!c.folder.empty()) {
            writer.AddFolder(c.type, c.version, c.dataType, Host(c.folder));
        } else {
            writer.AddBytes(c.type, c.version, c.dataType, c.data);
        }
    }
    return writer;
}

std::string InstallTest::WritePackage(const Ov1Pack::PackageWriter& writer, const std::string& devicePath)
{
    fs::create_directories(fs::path(Host(devicePath)).parent_path());
    std::string error;
    EXPECT_TRUE(writer.Write(Host(devicePath), error)) << error;
    return devicePath;
}

std::string InstallTest::WritePackage(const std::vector<Component>& components, const std::string& devicePath)
{
    return WritePackage(NewWriter(components), devicePath);
}

Boot::InstallerManager& InstallTest::Manager()
{
    if (!hardwareReady_) {
        Platform::InstallCoreHardware();
        hardwareReady_ = true;
    }
    if (!manager_) {
        manager_ = std::make_unique<Boot::InstallerManager>(&ui);
    }
    return *manager_;
}

int InstallTest::Install(const std::string& devicePath)
{
    manager_.reset();
    TestSupport::StdoutCapture quiet;
    return Manager().InstallPackageFile(devicePath);
}

std::vector<std::string> InstallTest::LogLines() const
{
    std::string text = ReadFile("/mnt/stick/install.log");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::string InstallTest::LastLogLine() const
{
    std::vector<std::string> lines = LogLines();
    return lines.empty() ? std::string() : lines.back();
}

int InstallTest::Mode(const std::string& devicePath) const
{
    struct stat info;
    if (::lstat(Host(devicePath).c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 07777);
}

std::map<std::string, std::string> InstallTest::TreeOf(const std::string& deviceFolder) const
{
    std::map<std::string, std::string> tree;
    fs::path top = Host(deviceFolder);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(top, error))) {
        return tree;
    }
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().lexically_relative(top).generic_string();
        fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            tree[name] = "-> " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            tree[name] = "/";
        } else if (fs::is_regular_file(status)) {
            std::ifstream file(it->path(), std::ios::binary);
            std::ostringstream content;
            content << file.rdbuf();
            tree[name] = content.str();
        } else {
            tree[name] = "(special)";
        }
    }
    return tree;
}

}  // namespace InstallTests
