/*
 * Turns WriteSignedPackage's boolean result and error text into a GoogleTest assertion result
 * whose failure message names the device path.
 */
#include "tests/support/PackageFiles.h"

namespace TestSupport {

::testing::AssertionResult WritePackageFile(const Ov1Pack::PackageWriter& writer, const std::string& devicePath)
{
    std::string error;
    if (!WriteSignedPackage(writer, devicePath, error)) {
        return ::testing::AssertionFailure() << "cannot write " << devicePath << ": " << error;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace TestSupport
