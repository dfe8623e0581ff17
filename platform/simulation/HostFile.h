#pragma once
// The simulated devices keep what must outlast a run in files of the host (the boot flash's
// writes, the PIC's flash, the Bluetooth module's firmware). Each such file is replaced whole.

#include <cstddef>
#include <string>

namespace Platform {

// Writes the bytes to a fresh file beside the host path (the path followed by ".new") and renames
// it over the path, making the path's folder first when it is missing: a run that ends in the
// middle leaves the old file or the new one, never a torn one. False when the fresh file could
// not be written or renamed; it is removed then, and the path keeps what it held.
bool ReplaceHostFile(const std::string& hostPath, const void* data, size_t length);

}  // namespace Platform
