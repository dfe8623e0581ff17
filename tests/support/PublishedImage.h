#pragma once
// A configuration image for the shared-data clients under test: puts the bytes of a mapped image
// into the shared-memory object "/BINARY_CONFIGURATION" of the device root and announces it with
// the ready file "/tmp/configurationloaded", as the device's image producer does.

#include <cstdint>
#include <vector>

namespace TestSupport {

void PublishConfigurationImage(const std::vector<uint8_t>& image);
// Removes the object and the ready file.
void WithdrawConfigurationImage();

}  // namespace TestSupport
