/*
 * Simulates the touch controller's node in two halves. Perform collects tune chunks into pending_.
 * On the program command it moves them into the programmed_ log with the status set by
 * SetProgramStatus. Read serves touch input from the host FIFO behind the node. Input has its own
 * inputMutex_ and descriptor, so a read waiting on the FIFO never holds mutex_.
 */
#include "platform/simulation/TouchDuraDevice.h"

#include "platform/DeviceRoot.h"
#include "platform/simulation/HostFile.h"
#include "platform/Devices.h"
#include "platform/DeviceFiles.h"
#include "platform/Programs.h"
#include "platform/Waits.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace Platform {

TouchDuraDevice::~TouchDuraDevice()
{
    if (input_ >= 0) {
        ::close(input_);
    }
}

void TouchDuraDevice::KeepTune(const std::string& hostPath)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tuneFile_ = hostPath;
}

void TouchDuraDevice::SetProgramStatus(int32_t status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    programStatus_ = status;
}

std::vector<TouchDuraDevice::ProgrammedTune> TouchDuraDevice::Programmed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return programmed_;
}

int TouchDuraDevice::OpenCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

int TouchDuraDevice::Open(int)
{
    if (!DeviceFiles::Stands(kPath)) {
        return ENOENT;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++opens_;
    // Each open starts a new tune, dropping chunks from an earlier session that never reached the
    // program command.
    pending_.clear();
    return 0;
}

int TouchDuraDevice::InputDescriptor()
{
    std::string host = MapPath(kPath);
    struct stat now;
    if (::stat(host.c_str(), &now) != 0) {
        return -1;
    }
    if (input_ >= 0) {
        struct stat open;
        // Same inode and device means the FIFO already open is still the node; a node made anew at
        // the same path gets the old descriptor closed and a fresh one opened.
        if (::fstat(input_, &open) == 0 && open.st_ino == now.st_ino && open.st_dev == now.st_dev) {
            return input_;
        }
        ::close(input_);
        input_ = -1;
    }
    // Read-write, so that the FIFO never reports its end while no writer holds it open.
    input_ = ::open(host.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return input_;
}

ssize_t TouchDuraDevice::Read(void* buffer, size_t length)
{
    std::lock_guard<std::mutex> lock(inputMutex_);
    int descriptor = InputDescriptor();
    if (descriptor < 0) {
        errno = EIO;
        return -1;
    }
    pollfd wait{descriptor, POLLIN, 0};
    // Waits at most one virtual wait slice, in real milliseconds; a timeout, or EAGAIN from the
    // nonblocking read, ends as EINTR, while end of file and other read errors pass through
    // unchanged.
    int ready = ::poll(&wait, 1, static_cast<int>(kVirtualWaitSlice.count()));
    if (ready > 0) {
        ssize_t n = ::read(descriptor, buffer, length);
        if (n >= 0 || errno != EAGAIN) {
            return n;
        }
    }
    errno = EINTR;
    return -1;
}

int TouchDuraDevice::Perform(int command, uint8_t* data, size_t length)
{
    const unsigned code = static_cast<unsigned>(command);
    if (code == kNextChunk) {
        // A chunk of up to kMaxChunk bytes is appended; an empty chunk may come with a null
        // pointer and adds nothing.
        if (length > kMaxChunk || (length && !data)) {
            return EINVAL;
        }
        pending_.insert(pending_.end(), data, data + length);
        return 0;
    }
    if (code == kProgramTune) {
        if (!data || length < sizeof(int32_t)) {
            return EINVAL;
        }
        ProgrammedTune tune{std::move(pending_), programStatus_};
        // pending_ is cleared after the move so the next tune starts empty whatever the moved-from
        // vector holds; the status goes into the first four bytes of the caller's buffer.
        pending_.clear();
        std::memcpy(data, &tune.status, sizeof tune.status);
        // The host file is replaced only after KeepTune and only for a tune programmed with status
        // 0; the tune is logged in programmed_ either way.
        if (tune.status == 0 && !tuneFile_.empty()) {
            ReplaceHostFile(tuneFile_, tune.tune.data(), tune.tune.size());
        }
        programmed_.push_back(std::move(tune));
        return 0;
    }
    return ENOTTY;
}

}  // namespace Platform
