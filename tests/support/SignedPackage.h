#pragma once
// Install packages made in-process with the package builder's writer, as the build would sign
// them: a writer under the build's package key, and its package written at a device path.

#include "tools/ov1pack/PackageWriter.h"

#include <string>

namespace TestSupport {

// A writer under the build's package key, with no components and the writer's default header.
Ov1Pack::PackageWriter NewPackageWriter();

// Writes the package at a device path, making its folder first; false with the writer's error.
bool WriteSignedPackage(const Ov1Pack::PackageWriter& writer, const std::string& devicePath, std::string& error);

}  // namespace TestSupport
