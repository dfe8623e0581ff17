#pragma once
// Signed install packages (SignedPackage.h) written at a device path, checked with GoogleTest.

#include "tests/support/SignedPackage.h"

#include <gtest/gtest.h>

#include <string>

namespace TestSupport {

// Writes the package at a device path, making its folder first; a failure carries the writer's
// error, so callers choose EXPECT_TRUE or ASSERT_TRUE.
::testing::AssertionResult WritePackageFile(const Ov1Pack::PackageWriter& writer, const std::string& devicePath);

}  // namespace TestSupport
