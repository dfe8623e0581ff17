#pragma once
// Install packages made in-process with the package builder's writer, as the build would sign
// them: a writer under the build's package key, and its package written at a device path.

#include "tools/ov1pack/PackageWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace TestSupport {

// A writer under the build's package key, with no components and the writer's default header.
Ov1Pack::PackageWriter NewPackageWriter();

// Writes the package at a device path, making its folder first; a failure carries the writer's
// error, so callers choose EXPECT_TRUE or ASSERT_TRUE.
::testing::AssertionResult WritePackageFile(const Ov1Pack::PackageWriter& writer, const std::string& devicePath);

}  // namespace TestSupport
