#pragma once
// The MD5 digest of some bytes, computed apart from the code under test.

#include <string>

namespace TestSupport {

// The 16 raw bytes of the digest.
std::string Md5(const std::string& content);

}  // namespace TestSupport
