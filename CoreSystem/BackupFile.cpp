// Two-copy backup files behind a symbolic link.

#include "CoreSystem/BackupFile.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/Utilities.h"
#include "platform/LittleEndian.h"

#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "platform/Devices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace CoreSystem {

namespace {

namespace Files = Platform::DeviceFiles;

constexpr uint32_t kLastCounter = 0xFFFFFFFF;

std::string CopyPath(const std::string& path, int copy) { return path + (copy == 0 ? "_0" : "_1"); }

// Counters compare unsigned, except that a counter that has wrapped from 0xFFFFFFFF to 0 is the
// newer of the two.
bool IsNewer(uint32_t a, uint32_t b)
{
    if (a == 0 && b == kLastCounter) {
        return true;
    }
    if (a == kLastCounter && b == 0) {
        return false;
    }
    return a > b;
}

bool ReadAll(int descriptor, unsigned char* data, size_t length)
{
    return Platform::ReadAll(descriptor, data, length) == length;
}

// Opens a copy by its own name for reading. A link standing at that name is refused rather than
// followed, and so is anything but a regular file.
DescriptorHandle OpenCopy(const std::string& copyPath, off_t& size)
{
    return OpenRegularFile(copyPath, LinkAtPath::Refuse, &size);
}

// What the chooser knows of a copy: its header, and whether the file is exactly as long as the
// header says.
struct CopyState {
    BackupFile::Header header;
    bool complete;
};

CopyState Inspect(const std::string& copyPath)
{
    off_t size = 0;
    const DescriptorHandle copy = OpenCopy(copyPath, size);
    if (!copy) {
        return {{1, 0}, false};
    }
    unsigned char bytes[BackupFile::kHeaderSize];
    if (size < static_cast<off_t>(sizeof bytes) || !ReadAll(copy.get(), bytes, sizeof bytes)) {
        return {{0, 0}, false};
    }
    const BackupFile::Header header{Platform::LittleEndian::Read32(bytes), Platform::LittleEndian::Read32(bytes + 4)};
    const uint64_t room = static_cast<uint64_t>(size) - sizeof bytes;
    if (header.dataLength > room) {
        return {{0, 0}, false};
    }
    return {header, header.dataLength == room};
}

// 2: a complete copy with data; 1: a header with data but a file longer than it says; 0: no
// data, or nothing readable.
int Rank(const CopyState& state)
{
    if (state.header.dataLength == 0) {
        return 0;
    }
    return state.complete ? 2 : 1;
}

// The copy (0 or 1) that the link at the name names, when it is a regular file; -1 for no link,
// a link to anything else, or a copy that is missing. The link's text is only compared, never
// resolved on the file system: it may give the copy's file name (as written here) or its full
// device path.
int LinkedCopy(const std::string& path)
{
    char target[PATH_MAX];
    ssize_t length = Files::ReadLink(path, target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) {
        return -1;
    }
    std::string text(target, static_cast<size_t>(length));
    if (text[0] != '/') {
        text = Utilities::GetDirName(path) + "/" + text;
    }
    const std::string named = Platform::NormalisePath(text);
    for (int copy = 0; copy < 2; ++copy) {
        const std::string copyPath = CopyPath(path, copy);
        struct stat info;
        if (named == Platform::NormalisePath(copyPath) && Files::Lstat(copyPath, info) == 0 &&
            S_ISREG(info.st_mode)) {
            return copy;
        }
    }
    return -1;
}

// The copy a reader takes when no link names one: a valid copy before an empty or broken one
// whatever the counters, and of two valid ones the newer; -1 when none has data or both have the
// same counter.
int ChooseCopy(const CopyState states[2])
{
    const int rank0 = Rank(states[0]);
    const int rank1 = Rank(states[1]);
    if (rank0 != rank1) {
        return rank0 > rank1 ? 0 : 1;
    }
    if (rank0 == 0) {
        return -1;
    }
    const uint32_t counter0 = states[0].header.generationCounter;
    const uint32_t counter1 = states[1].header.generationCounter;
    if (IsNewer(counter0, counter1)) {
        return 0;
    }
    return IsNewer(counter1, counter0) ? 1 : -1;
}

int ChooseCopy(const std::string& path)
{
    const CopyState states[2] = {Inspect(CopyPath(path, 0)), Inspect(CopyPath(path, 1))};
    return ChooseCopy(states);
}

// Points the link at the copy by its file name. A link standing there names something else (or a
// missing copy) and goes; anything that is no link is left alone.
void MakeLink(const std::string& path, int copy)
{
    struct stat info;
    if (Files::Lstat(path, info) == 0 && S_ISLNK(info.st_mode)) {
        Files::Unlink(path);
    }
    Files::Link(Utilities::GetBaseName(CopyPath(path, copy)), path);
}

// The counter a new copy gets: one more than the newest of the object's own and those of the
// stored copies that hold data, so that it wins over the copy a reader would otherwise take.
uint32_t NextCounter(const std::string& path, uint32_t own)
{
    uint32_t newest = own;
    bool stored = false;
    uint32_t newestStored = 0;
    for (int copy = 0; copy < 2; ++copy) {
        const CopyState state = Inspect(CopyPath(path, copy));
        if (Rank(state) == 0) {
            continue;
        }
        if (!stored || IsNewer(state.header.generationCounter, newestStored)) {
            newestStored = state.header.generationCounter;
            stored = true;
        }
    }
    if (stored && !IsNewer(own, newestStored)) {
        newest = newestStored;
    }
    return newest + 1;
}

}  // namespace

BackupFile::BackupFile(const std::string& path) : path_(path) {}

BackupFile::Header BackupFile::ReadHeader(const std::string& copyPath) { return Inspect(copyPath).header; }

std::string BackupFile::GetReadPath(const std::string& path)
{
    int copy = LinkedCopy(path);
    if (copy >= 0) {
        return CopyPath(path, copy);
    }
    copy = ChooseCopy(path);
    if (copy < 0) {
        return std::string();
    }
    MakeLink(path, copy);
    return CopyPath(path, copy);
}

std::string BackupFile::GetWritePath(const std::string& path)
{
    int current = LinkedCopy(path);
    if (current < 0) {
        current = ChooseCopy(path);
    }
    return CopyPath(path, current == 0 ? 1 : 0);
}

bool BackupFile::OpenForRead(ReadHandle& handle)
{
    handle.descriptor.reset();
    handle.dataLength = 0;

    const std::string copy = GetReadPath(path_);
    if (copy.empty()) {
        return false;
    }
    off_t size = 0;
    handle.descriptor = OpenCopy(copy, size);
    if (!handle.descriptor) {
        return false;
    }
    unsigned char bytes[kHeaderSize];
    if (size < static_cast<off_t>(sizeof bytes) || !ReadAll(handle.descriptor.get(), bytes, sizeof bytes)) {
        return false;
    }
    generationCounter_ = Platform::LittleEndian::Read32(bytes);
    const uint32_t length = Platform::LittleEndian::Read32(bytes + 4);
    if (static_cast<uint64_t>(size) != static_cast<uint64_t>(length) + kHeaderSize) {
        return false;
    }
    handle.dataLength = length;
    return true;
}

void BackupFile::Write(uint32_t length, const void* data)
{
    const size_t size = static_cast<size_t>(length) + kHeaderSize;
    if (size < kHeaderSize || (length > 0 && data == nullptr)) {
        return;
    }
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size]);
    if (!bytes) {
        return;
    }
    generationCounter_ = NextCounter(path_, generationCounter_);
    Platform::LittleEndian::Write32(bytes.get(), generationCounter_);
    Platform::LittleEndian::Write32(bytes.get() + 4, length);
    if (length > 0) {
        std::memcpy(bytes.get() + kHeaderSize, data, length);
    }

    const std::string target = GetWritePath(path_);
    // Without the link a reader compares the copies, so from here on a half-written target never
    // hides the copy it was read from. The new copy goes to a fresh file that is renamed over the
    // target once it is written and synced; a failure leaves the target as it was.
    Files::Unlink(path_);
    if (!Utilities::ReplaceFile(target, bytes.get(), size, 0777)) {
        return;
    }
    MakeLink(path_, target.back() == '0' ? 0 : 1);
}

bool BackupFile::RestoreTo(const std::string& destination)
{
    ReadHandle handle;
    if (!OpenForRead(handle)) {
        return false;
    }
    // One byte at least, so that empty data still gets a buffer.
    const size_t size = handle.dataLength > 0 ? handle.dataLength : 1;
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
    if (!data || !ReadAll(handle.descriptor.get(), data.get(), handle.dataLength)) {
        return false;
    }
    return Utilities::ReplaceFile(destination, data.get(), handle.dataLength, 0777);
}

void BackupFile::Remove()
{
    Files::Remove(path_);
    Files::Remove(CopyPath(path_, 0));
    Files::Remove(CopyPath(path_, 1));
    // And what writers killed part way through a copy left of it.
    Utilities::RemoveDeadWritersFiles(CopyPath(path_, 0));
    Utilities::RemoveDeadWritersFiles(CopyPath(path_, 1));
    Platform::SyncFileSystems();
}

}  // namespace CoreSystem
