// The account files of the loader image: root is locked unless the build gives its password
// hash (BOOT_ROOT_PASSWORD_HASH), and no packing makes a root without a password.

#include "CoreSystem/ArchiveManager.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/HostFiles.h"
#include "tests/support/HostProgram.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TestSupport::ReadHostFile;

class AccountFilesTest : public TestSupport::DeviceTest {
protected:
    // One member of an image on the host, read through the archive helper.
    std::string Member(const std::string& hostImage, const char* name)
    {
        std::filesystem::copy_file(hostImage, Host("/image.tar.gz"), std::filesystem::copy_options::overwrite_existing);
        char buffer[4096] = {};
        int read = CoreSystem::ArchiveManager::ReadEntry("/image.tar.gz", name, buffer, sizeof buffer);
        return read > 0 ? std::string(buffer, static_cast<size_t>(read)) : std::string();
    }

    // Packs the loader image's folder as the build does; -1 when the packing is refused.
    int Pack(const std::vector<std::string>& settings, std::string& shadow)
    {
        std::vector<std::string> words{CMAKE_PROGRAM, std::string("-DSOURCE=") + LDRFS_FOLDER,
                                       "-DOUTPUT=" + Host("/packed/ldrfs.tar.gz")};
        words.insert(words.end(), settings.begin(), settings.end());
        words.push_back("-P");
        words.push_back(MAKE_IMAGE_SCRIPT);
        if (TestSupport::RunHostProgram(words) != 0) {
            return -1;
        }
        shadow = Member(Host("/packed/ldrfs.tar.gz"), "shadow");
        return 0;
    }
};

TEST_F(AccountFilesTest, TheBuiltLoaderImageHoldsTheBuildsSetting)
{
    std::string setting = ReadHostFile(ROOT_PASSWORD_HASH_FILE);
    while (!setting.empty() && (setting.back() == '\n' || setting.back() == '\r')) {
        setting.pop_back();
    }
    if (setting.empty()) {
        setting = "*";
    }
    EXPECT_EQ(Member(LDRFS_IMAGE, "shadow"), "root:" + setting + ":0:0:0\n");
    EXPECT_EQ(Member(LDRFS_IMAGE, "passwd"), "root:x:0:0:Superuser:/:/bin/sh\n");
}

TEST_F(AccountFilesTest, RootIsLockedUnlessAHashIsGiven)
{
    struct Case {
        std::vector<std::string> settings;
        const char* shadow;  // nullptr: the packing is refused
    } cases[] = {
        {{}, "root:*:0:0:0\n"},
        {{"-DROOT_PASSWORD_HASH="}, "root:*:0:0:0\n"},
        {{"-DROOT_PASSWORD_HASH=*"}, "root:*:0:0:0\n"},
        {{"-DROOT_PASSWORD_HASH=$6$salt$q1w2e3r4t5y6u7i8o9p0/.AbCdEf"},
         "root:$6$salt$q1w2e3r4t5y6u7i8o9p0/.AbCdEf:0:0:0\n"},
        {{"-DROOT_PASSWORD_HASH=!$1$abc$def"}, "root:!$1$abc$def:0:0:0\n"},
        // What would add a field or a line to the account file.
        {{"-DROOT_PASSWORD_HASH=abc:0:0:0\nadmin::0"}, nullptr},
        {{"-DROOT_PASSWORD_HASH=a b"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.empty() ? std::string("no setting") : c.settings[0]);
        std::string shadow;
        int result = Pack(c.settings, shadow);
        if (c.shadow) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(shadow, c.shadow);
        } else {
            EXPECT_EQ(result, -1);
        }
    }
}

}  // namespace
