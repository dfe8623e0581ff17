#pragma once
// Install packages for the UI tests, made in-process with the package builder's writer: a begin
// and an end component (they install nothing but report progress), optionally password
// protected.

#include <string>

namespace UITests {

// Writes the package at a device path (its folder is made); the empty password: none.
void WriteSimplePackage(const std::string& devicePath, const std::string& password = std::string());

}  // namespace UITests
