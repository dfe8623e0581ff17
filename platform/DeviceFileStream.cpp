/*
 * Reads a file as an istream through the file seam. open takes a descriptor from OpenRegular, and
 * the Buffer holds it with one block of kBlockSize bytes. Every refill, large read and seek goes
 * through DeviceFiles::Read or Seek. After close or a failed open the descriptor is -1, so reads
 * give end of file and seeks fail.
 */
#include "platform/DeviceFileStream.h"

#include "platform/DeviceFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Platform {

namespace {

// read() until count bytes, the end of the file or an error; the bytes read, or -1 on an error
// before any.
std::streamsize ReadSome(int descriptor, char* out, std::streamsize count)
{
    std::streamsize got = 0;
    while (got < count) {
        const ssize_t n = DeviceFiles::Read(descriptor, out + got, static_cast<size_t>(count - got));
        // An interrupted read is retried.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Bytes already read are returned rather than lost; the error shows on the next call.
            // Example: 100 bytes and then an error give 100.
            return got > 0 ? got : -1;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

}  // namespace

DeviceFileStream::DeviceFileStream() : std::istream(&buffer_) {}

DeviceFileStream::~DeviceFileStream() { close(); }

bool DeviceFileStream::open(const std::string& devicePath)
{
    // Closing first lets a stream be reopened without keeping the old descriptor; clear drops the
    // end-of-file or fail state of the file before.
    close();
    clear();
    buffer_.descriptor = DeviceFiles::OpenRegular(devicePath, O_RDONLY | O_CLOEXEC);
    if (buffer_.descriptor < 0) {
        setstate(std::ios::failbit);
        return false;
    }
    // The block is sized only once an open succeeds; Drop then sets an empty get area at its
    // start.
    buffer_.block.resize(kBlockSize);
    buffer_.Drop();
    return true;
}

void DeviceFileStream::close()
{
    if (buffer_.descriptor >= 0) {
        DeviceFiles::Close(buffer_.descriptor);
        buffer_.descriptor = -1;
    }
    buffer_.Drop();
}

DeviceFileStream::Buffer::int_type DeviceFileStream::Buffer::underflow()
{
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (descriptor < 0) {
        return traits_type::eof();
    }
    const std::streamsize got = ReadSome(descriptor, block.data(), static_cast<std::streamsize>(block.size()));
    // End of file and a read error both leave the get area empty and return eof; the stream cannot
    // tell them apart.
    if (got <= 0) {
        setg(block.data(), block.data(), block.data());
        return traits_type::eof();
    }
    setg(block.data(), block.data(), block.data() + got);
    return traits_type::to_int_type(*gptr());
}

std::streamsize DeviceFileStream::Buffer::xsgetn(char* out, std::streamsize count)
{
    std::streamsize done = std::min<std::streamsize>(count, egptr() - gptr());
    if (done > 0) {
        std::memcpy(out, gptr(), static_cast<size_t>(done));
        gbump(static_cast<int>(done));
    }
    // With the descriptor closed, only what was already buffered is handed out.
    if (done == count || descriptor < 0) {
        return done;
    }
    // What is left: a block or more straight into the caller's buffer, less through the block.
    if (count - done >= static_cast<std::streamsize>(block.size())) {
        // Example: 10 bytes buffered and 100000 asked leave 99990, at least the 65536-byte block,
        // so they are read straight into out and the block stays empty.
        const std::streamsize got = ReadSome(descriptor, out + done, count - done);
        return got > 0 ? done + got : done;
    }
    // A rest smaller than a block is filled by refills of the block until count is reached or the
    // file ends.
    while (done < count && underflow() != traits_type::eof()) {
        const std::streamsize take = std::min<std::streamsize>(count - done, egptr() - gptr());
        std::memcpy(out + done, gptr(), static_cast<size_t>(take));
        gbump(static_cast<int>(take));
        done += take;
    }
    return done;
}

DeviceFileStream::Buffer::pos_type DeviceFileStream::Buffer::seekoff(off_type offset, std::ios_base::seekdir way,
                                                                    std::ios_base::openmode)
{
    if (descriptor < 0) {
        return pos_type(off_type(-1));
    }
    int whence = SEEK_SET;
    // Example: the block read 65536 bytes and 100 were taken, so the descriptor stands at 65536;
    // tellg asks for 0 from cur, which becomes -65436 and gives 100.
    if (way == std::ios_base::cur) {
        // The descriptor stands past what the block holds unread.
        offset -= egptr() - gptr();
        whence = SEEK_CUR;
    } else if (way == std::ios_base::end) {
        whence = SEEK_END;
    }
    const off_t at = DeviceFiles::Seek(descriptor, static_cast<off_t>(offset), whence);
    if (at < 0) {
        return pos_type(off_type(-1));
    }
    // The block is emptied only after a successful seek, so the next read starts at the new
    // position; a failed seek leaves the buffered bytes in place.
    setg(block.data(), block.data(), block.data());
    return pos_type(static_cast<off_type>(at));
}

DeviceFileStream::Buffer::pos_type DeviceFileStream::Buffer::seekpos(pos_type position, std::ios_base::openmode mode)
{
    // An absolute position is a seek from the start.
    return seekoff(off_type(position), std::ios_base::beg, mode);
}

}  // namespace Platform
