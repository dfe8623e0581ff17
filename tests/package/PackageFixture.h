#pragma once
// Base of the package tests: a fresh device root, and packages made in it with the builder's
// writer under the build's package key.

#include "bootloader/install/InstallPackage.h"
#include "bootloader/install/PackageSettings.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/PackageFiles.h"
#include "tools/ov1pack/PackageWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace PackageTests {

class PackageFixture : public TestSupport::DeviceTest {
protected:
    static Ov1Pack::PackageWriter NewWriter() { return TestSupport::NewPackageWriter(); }

    // Writes the package at a device path (its folder is made) and returns the path.
    std::string WritePackage(const Ov1Pack::PackageWriter& writer, const std::string& devicePath = "/mnt/stick/test.ov1")
    {
        EXPECT_TRUE(TestSupport::WritePackageFile(writer, devicePath));
        return devicePath;
    }

    // Signs the package at a device path again after its header or entries were edited.
    void Resign(const std::string& devicePath)
    {
        std::string error;
        EXPECT_TRUE(Ov1Pack::PackageWriter::Sign(Host(devicePath), Boot::PackageSettings::PackageKey(), error)) << error;
    }

    struct Checks {
        bool loaded;
        bool signature;
        bool components;
        bool password;
        bool lock;
        size_t entries;
    };

    // Loads the package and runs every check in the install driver's order; the password and
    // lock checks compare with the given texts.
    static Checks RunChecks(const std::string& devicePath, const std::string& password = "",
                            const std::string& lock = Boot::PackageSettings::LockPartNumber())
    {
        Boot::InstallPackage package("");
        const Boot::InstallPackageHeader& header = package.Load(devicePath);
        Checks checks{};
        checks.loaded = package.IsLoaded();
        checks.entries = package.Entries().size();
        checks.signature = package.VerifySignature();
        checks.password = package.CheckEncryptedField(password, header.passwordBlock, sizeof header.passwordBlock);
        checks.lock = package.CheckEncryptedField(lock, header.partNumberBlock, sizeof header.partNumberBlock);
        checks.components = package.VerifyComponentData(nullptr);
        return checks;
    }
};

}  // namespace PackageTests
