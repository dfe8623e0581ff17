#pragma once
// A file read as a C++ stream through the device file calls (DeviceFiles.h), for readers that take
// a stream (the install package and its installers): every read and seek is a call of the file
// seam, so that a file on a stick that was pulled fails its reads there (RemovableMedia.h) rather
// than reading on through a host stream. Read-only; buffered in blocks of kBlockSize, and a read
// of a block or more goes straight into the caller's buffer.

#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace Platform {

class DeviceFileStream : public std::istream {
public:
    static constexpr size_t kBlockSize = 64 * 1024;

    DeviceFileStream();
    ~DeviceFileStream() override;
    DeviceFileStream(const DeviceFileStream&) = delete;
    DeviceFileStream& operator=(const DeviceFileStream&) = delete;

    // Opens the file at a device path for reading (the stream's state cleared), as
    // DeviceFiles::OpenRegular opens: the open never waits, and anything but a regular file is
    // refused with a line that names it. False when it does not open, with the stream failed.
    bool open(const std::string& devicePath);
    bool is_open() const { return buffer_.descriptor >= 0; }
    void close();

private:
    struct Buffer : std::streambuf {
        int descriptor = -1;
        std::vector<char> block;

        // Nothing buffered: the next read reads from the descriptor.
        void Drop() { block.empty() ? setg(nullptr, nullptr, nullptr) : setg(block.data(), block.data(), block.data()); }

        int_type underflow() override;
        std::streamsize xsgetn(char* out, std::streamsize count) override;
        pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode) override;
        pos_type seekpos(pos_type position, std::ios_base::openmode) override;
        std::streamsize showmanyc() override { return egptr() - gptr(); }
    };
    Buffer buffer_;
};

}  // namespace Platform
