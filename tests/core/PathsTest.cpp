/*
 * Tests the path builders of Utilities. Most of them join a base folder, taken from AUTOLOADPATH
 * on each call or from /fs/etfs/ when it is unset, with a fixed subfolder and the caller's name,
 * after stripping the name's leading slashes. The tests also cover location codes that pick a
 * mount point or folder, trimming of trailing slashes, and image file paths. ScopedEnvironment
 * sets or unsets a variable only for its scope.
 */
#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/Utilities.h"
#include "tests/support/DeviceTest.h"

namespace {

using CoreSystem::Utilities;
using TestSupport::ScopedEnvironment;

using Builder = std::string (*)(std::string&);

// Each builder takes the name by non-const reference because it strips the leading slashes in the
// caller's own string.
TEST(PathsTest, EveryBuilderWithTheDefaultBase)
{
    ScopedEnvironment base("AUTOLOADPATH", nullptr);
    struct Case {
        Builder builder;
        const char* folder;
    } cases[] = {
        {Utilities::GetAutoloadPath, "/fs/etfs/"},
        {Utilities::GetSystemPath, "/fs/etfs/"},
        {Utilities::GetUpdatePath, "/fs/etfs/"},
        {Utilities::GetOSPath, "/fs/etfs/os/"},
        {Utilities::GetMapPath, "/fs/etfs/map/"},
        {Utilities::GetTempPath, "/fs/etfs/temp/"},
        {Utilities::GetNVDataPath, "/fs/etfs/nvdata/"},
        {Utilities::GetScriptPath, "/fs/etfs/script/"},
        {Utilities::GetConfigPath, "/fs/etfs/config/"},
        {Utilities::GetCurrentConfigPath, "/fs/etfs/config/current/"},
        {Utilities::GetCustomerExtensionsPath, "/fs/etfs/config/current/CustomerExtensions/"},
        {Utilities::GetAppPath, "/fs/etfs/app/"},
        {Utilities::GetVarRunPath, "/var/run/"},
        {Utilities::GetTmpPath, "/tmp/"},
        {Utilities::GetSDCardPath, "/mnt/sd/"},
    };
    for (const Case& c : cases) {
        std::string empty;
        // An empty name gives just the folder, with its trailing slash.
        EXPECT_EQ(c.builder(empty), c.folder);
        std::string name = "///x/y/";
        EXPECT_EQ(c.builder(name), std::string(c.folder) + "x/y/");
        EXPECT_EQ(name, "x/y/");  // the caller's name loses its leading slashes
        std::string slashes = "///";
        // A name of only slashes strips down to nothing, leaving just the folder.
        EXPECT_EQ(c.builder(slashes), c.folder);
    }
}

TEST(PathsTest, BaseFolderComesFromTheEnvironmentOnEveryCall)
{
    std::string name = "start.sh";
    {
        // The base is read again on every call, so each scope sees its own value.
        ScopedEnvironment base("AUTOLOADPATH", "/tmp/x/");
        EXPECT_EQ(Utilities::GetAppPath(name), "/tmp/x/app/start.sh");
    }
    {
        ScopedEnvironment base("AUTOLOADPATH", "/data");
        std::string empty;
        // The base is joined as it stands, with no slash added: "/data" + "os/" gives "/dataos/".
        EXPECT_EQ(Utilities::GetOSPath(empty), "/dataos/");
    }
    {
        ScopedEnvironment base("AUTOLOADPATH", "");
        // An empty base is used as it is, which gives a relative path, not the default base.
        EXPECT_EQ(Utilities::GetAppPath(name), "app/start.sh");
    }
    ScopedEnvironment base("AUTOLOADPATH", nullptr);
    EXPECT_EQ(Utilities::GetAppPath(name), "/fs/etfs/app/start.sh");
}

TEST(PathsTest, LocationCodes)
{
    ScopedEnvironment base("AUTOLOADPATH", nullptr);
    ScopedEnvironment family("DEVICEFAMILY", "iMX35");
    // Resetting the hardware manager makes it read DEVICEFAMILY afresh. The second reset stops
    // that state from carrying into later tests.
    CoreSystem::Hardware::Manager::ResetForTest();
    std::string name = "/a.txt";
    // Codes 1, 2, 3 and 5 give a fixed folder and ignore the name.
    EXPECT_EQ(Utilities::GetLocationPath(1, name), "/mnt/stick/");
    EXPECT_EQ(Utilities::GetLocationPath(2, name), "/mnt/sd/");
    EXPECT_EQ(Utilities::GetLocationPath(3, name), "/fs/etfs/script/");
    // Code 4 joins the system folder with the name, losing the name's leading slash in the result
    // only.
    EXPECT_EQ(Utilities::GetLocationPath(4, name), "/fs/etfs/a.txt");
    EXPECT_EQ(name, "/a.txt");  // code 4 works on a copy
    EXPECT_EQ(Utilities::GetLocationPath(5, "a.txt"), "/fs/etfs/config/current/CustomerExtensions/");
    for (int other : {0, 6, 255, 32768}) {
        // Any other code, including 0 and values past a byte, gives an empty string.
        EXPECT_EQ(Utilities::GetLocationPath(other, name), "") << other;
    }
    CoreSystem::Hardware::Manager::ResetForTest();
}

TEST(PathsTest, TrailingSlashesGoButTheRootStays)
{
    const struct {
        const char* path;
        const char* stripped;
    } cases[] = {
        {"/fs/etfs/nvdata/", "/fs/etfs/nvdata"},
        {"/fs/etfs///", "/fs/etfs"},
        {"/fs/etfs", "/fs/etfs"},
        {"a/b/", "a/b"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
        {"a", "a"},
    };
    for (const auto& c : cases) {
        // Every trailing slash goes, but a path of only slashes keeps one "/" as the root. An
        // empty path stays empty.
        EXPECT_EQ(Utilities::WithoutTrailingSlashes(c.path), c.stripped) << c.path;
    }
}

TEST(PathsTest, ImagePaths)
{
    ScopedEnvironment base("AUTOLOADPATH", nullptr);
    // The number becomes the file name with ".png", under nvdata/Images or under
    // config/current/BinaryData.
    EXPECT_EQ(Utilities::GetImagePath(7), "/fs/etfs/nvdata/Images/7.png");
    EXPECT_EQ(Utilities::GetBinaryDataImagePath(12), "/fs/etfs/config/current/BinaryData/12.png");
}

}  // namespace
