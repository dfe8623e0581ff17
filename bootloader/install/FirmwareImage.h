#pragma once
// A component's bytes in memory, as the installers that hand firmware to a driver hold them:
// read whole from the package, sent to a driver node in chunks, or written to a file.

#include "bootloader/install/InstallPackageEntry.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace Boot {

class FirmwareImage {
public:
    static constexpr size_t kChunkSize = 1024;
    // devctl code that hands a driver the next chunk of an image.
    static constexpr unsigned kNextChunk = 0x8004053D;

    // Reads the entry's size in bytes from the entry's offset. False when not every byte could
    // be read (or the memory for them could not be had): such an image is never handed on.
    bool Read(std::istream& stream, const InstallPackageEntry& entry);

    // Hands the image to the driver open on the descriptor in consecutive chunks of kChunkSize
    // bytes, the last holding the rest (an empty image sends none). Stops at the first chunk the
    // driver refuses: returns 0 when every chunk was taken, else the driver's result, with the
    // refused chunk's number (from 0) in refusedChunk.
    int SendChunks(int descriptor, size_t& refusedChunk);
    // Number of chunks the image is sent in.
    size_t ChunkCount() const { return (bytes_.size() + kChunkSize - 1) / kChunkSize; }

    // Writes the image to the device path as a new file (mode before the umask) that is then
    // renamed over the path: a link or file planted at the path is replaced, never followed or
    // written through, and the path holds either its old content or the whole image. False when
    // the file could not be written.
    bool WriteFile(const std::string& devicePath, mode_t mode) const;

    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace Boot
