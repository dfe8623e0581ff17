#pragma once
// A component's bytes in memory, as the installers that hand firmware to a driver hold them:
// read whole from the package once, checked against the component's CRC-32 on that copy, then
// sent to a driver node in chunks, or written to a file, from that same copy: what reaches a
// flash or a chip is what was checked, whatever the package holds by then.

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

    enum class Outcome {
        Read,        // every byte read, and their CRC-32 is the entry's
        Unreadable,  // not every byte could be read (or the memory for them could not be had)
        NotChecked,  // read whole, but their CRC-32 is not the entry's: not the bytes checked
    };
    // Reads the entry's size in bytes from the entry's offset and checks their CRC-32 (from the
    // system's start value) against the entry's. Only an image that was Read holds bytes; any
    // other is never handed on.
    Outcome Read(std::istream& stream, const InstallPackageEntry& entry);
    // The CRC-32 of the bytes the last Read read whole (also when they were NotChecked).
    uint32_t ReadCrc() const { return readCrc_; }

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
    uint32_t readCrc_ = 0;
};

}  // namespace Boot
