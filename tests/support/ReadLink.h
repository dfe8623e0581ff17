#pragma once
// The target of a symbolic link on the host, as stored (not resolved); empty when the path is
// missing or no link.

#include <string>

namespace TestSupport {

std::string ReadLink(const std::string& hostPath);

}  // namespace TestSupport
