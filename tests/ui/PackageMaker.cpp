/*
 * Writes a family-1 package holding a begin and an end component, password protected when a
 * password is given.
 */
#include "tests/ui/PackageMaker.h"

#include "tests/support/PackageFiles.h"

#include <gtest/gtest.h>

namespace UITests {

void WriteSimplePackage(const std::string& devicePath, const std::string& password)
{
    Ov1Pack::PackageWriter writer = TestSupport::NewPackageWriter();
    writer.SetHardwareFamily(1);
    if (!password.empty()) {
        writer.SetPassword(password);
    }
    writer.AddBytes(1, 1, 0, "begin");
    writer.AddBytes(12, 1, 0, "end");
    // A failed write fails the test fatally but returns only from this function.
    ASSERT_TRUE(TestSupport::WritePackageFile(writer, devicePath));
}

}  // namespace UITests
