#pragma once
// Serialised package manifests written out by hand in the standard encoding, apart from the
// protocol classes that read them.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// A base-128 varint, and a length-delimited field 1 holding the data.
std::string Varint(size_t value);
std::string Field(const std::string& data);
// A package manifest: one item (path, MD5 digest) per pair.
std::string Manifest(const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace TestSupport
