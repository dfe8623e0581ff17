#pragma once
// Helpers of the package tests: data, keys, files and archives.

#include "tests/support/HostFiles.h"
#include "tests/support/RandomBytes.h"

#include <string>
#include <vector>

namespace PackageTests {

using TestSupport::RandomBytes;
// Whole host files.
using TestSupport::ReadHostFile;
using TestSupport::WriteHostFile;

// PEM text of a second 1024-bit RSA key (made once per run), and of the public half of a key.
const std::string& OtherKeyText();
std::string PublicKeyText(const std::string& privateKeyText);

// A 128-byte block: the text encrypted with the public half of the key.
std::string EncryptBlock(const std::string& text, const std::string& keyText);

// The entry names of a tar.gz held in memory.
std::vector<std::string> TarNames(const std::string& archive);

}  // namespace PackageTests
