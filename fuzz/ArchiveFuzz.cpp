// Archive extraction into the device, by both routes the system takes: a file-tree installer's
// (ComponentInstallerBase::ExtractComponent, with its progress and log callbacks) and start-up's
// (CoreSystem::ArchiveManager with the running CRC). After every input the tree is walked as the
// installers walk it (the mode walk) and every entry is opened through the device file calls,
// links followed; then the target checks that nothing changed outside the destination folder, in
// the device root or beside it, that nothing the program opens or resolves lies outside the
// device root, however the archive's links chain, that no file is setuid, setgid or sticky, and
// that no file is larger than the largest size an entry of the archive claims.
//
// Input: one flag byte, then the archive.
//   bit 0     the rest is a tar stream, gzip-compressed here first (so that the fuzzer works on
//             the tar headers rather than on deflate blocks); else it is the gzip stream itself
//   bit 1     start-up's route instead of the installer's
//   bits 2-3  bytes of other data before the archive in the stream: 0, 3, 4096 or 4099
//   bit 4     the length given one byte short of the archive
//   bit 5     the length given 100 bytes beyond the end of the stream
//   bit 6     with bit 0: compressed as members of 512 bytes of tar that name their length, as
//             ov1pack writes them, so that they are decoded on other threads

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"
#include "tests/support/TreePicture.h"

#include "CoreSystem/ArchiveHandles.h"
#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/FileHandles.h"
#include "CoreSystem/GzipMemberLength.h"
#include "bootloader/install/ComponentInstallerBase.h"
#include "bootloader/install/InstallLog.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "platform/LittleEndian.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const char kDestination[] = "/work/dest/";
const char kDestinationRelative[] = "root/work/dest";
const char kLogRelative[] = "root/mnt/stick/install.log";
// Files written by one input stop growing here (the write fails as on a full flash).
constexpr rlim_t kFileSizeLimit = 16 << 20;

// The data deflated at zlib's fastest level: windowBits 15 + 16 for a gzip member, -15 for raw
// deflate data.
std::string Deflate(const uint8_t* data, size_t size, int windowBits)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        Fuzz::Finding("deflateInit2 failed");
    }
    std::string out(deflateBound(&stream, size), '\0');
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        Fuzz::Finding("deflate did not finish");
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The tar in members of 512 bytes, each naming its length (GzipMemberLength.h).
std::string NamedMembers(const uint8_t* data, size_t size)
{
    using CoreSystem::GzipMemberLength;
    std::string out;
    size_t at = 0;
    do {
        const size_t piece = std::min<size_t>(512, size - at);
        const std::string deflated = Deflate(data + at, piece, -15);
        unsigned char header[GzipMemberLength::kHeaderSize];
        GzipMemberLength::WriteHeader(header, static_cast<uint32_t>(sizeof header + deflated.size() + 8));
        unsigned char trailer[8];
        Platform::LittleEndian::Write32(trailer, static_cast<uint32_t>(crc32(0, data + at, static_cast<uInt>(piece))));
        Platform::LittleEndian::Write32(trailer + 4, static_cast<uint32_t>(piece));
        out.append(reinterpret_cast<const char*>(header), sizeof header);
        out += deflated;
        out.append(reinterpret_cast<const char*>(trailer), sizeof trailer);
        at += piece;
    } while (at < size);
    return out;
}

class ProgressWatch : public Boot::ProgressTarget {
public:
    void Progress(int percent, const std::string&) override
    {
        if (percent < 0 || percent > 100) {
            Fuzz::Finding("extraction progress " + std::to_string(percent));
        }
    }
};

// A file-tree installer that only extracts its component into the destination.
class TreeInstaller : public Boot::ComponentInstallerBase {
public:
    int InstallComponent(const Boot::InstallPackageEntry& entry, std::istream& stream, Boot::InstallLog&) override
    {
        return ExtractComponent(entry, stream, kDestination) ? 1 : 0;
    }
};

bool Skipped(const std::string& relative)
{
    return relative.rfind(std::string(kDestinationRelative) + "/", 0) == 0 || relative == kLogRelative;
}

TestSupport::TreePicture::Tree before;

bool InsideRoot(const std::string& hostPath)
{
    static const std::string given = Fuzz::ScratchDevice::Root();
    static const std::string canonical = fs::canonical(given).string();
    for (const std::string* root : {&given, &canonical}) {
        if (hostPath == *root || hostPath.rfind(*root + "/", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Every entry of the destination, opened and resolved by device path as the program would: what
// it leads to must lie inside the device root.
void CheckEntriesResolveInside()
{
    const std::string destinationHost = Platform::MapPath(kDestination);
    std::error_code error;
    for (fs::recursive_directory_iterator it(destinationHost, error), end; !error && it != end; it.increment(error)) {
        const std::string device = Platform::UnmapPath(it->path().string());
        const std::string host = Platform::DeviceFiles::HostPath(device);
        if (!host.empty() && !InsideRoot(fs::path(host).lexically_normal().string())) {
            Fuzz::Finding("the device path " + device + " resolves out of the device root to " + host);
        }
        const CoreSystem::DescriptorHandle file(
            Platform::DeviceFiles::Open(device, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file) {
            continue;
        }
        char opened[PATH_MAX];
        const ssize_t length =
            ::readlink(("/proc/self/fd/" + std::to_string(file.get())).c_str(), opened, sizeof opened - 1);
        if (length > 0 && !InsideRoot(std::string(opened, static_cast<size_t>(length)))) {
            Fuzz::Finding("opening " + device + " reached " + std::string(opened, static_cast<size_t>(length)));
        }
    }
}

// The largest size any regular entry of the archive claims (0 when it cannot be read at all).
uint64_t LargestClaim(const std::string& archive)
{
    CoreSystem::ArchiveReadHandle reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    uint64_t largest = 0;
    if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
        return largest;
    }
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            largest = std::max(largest, static_cast<uint64_t>(archive_entry_size(entry)));
        }
    }
    return largest;
}

void CheckFiles(const std::string& archive)
{
    const uint64_t largest = LargestClaim(archive);
    std::error_code error;
    for (fs::recursive_directory_iterator it(Fuzz::ScratchDevice::Root(), error), end; !error && it != end;
         it.increment(error)) {
        struct stat info;
        if (::lstat(it->path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
            continue;
        }
        if ((info.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0) {
            Fuzz::Finding("setuid, setgid or sticky: " + it->path().string());
        }
        if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > largest &&
            it->path().string().rfind(Platform::MapPath(kDestination), 0) == 0) {
            Fuzz::Finding("larger than any entry claims (" + std::to_string(largest) + "): " + it->path().string());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("archive");
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
        kFileSizeLimit, kFileSizeLimit
    };
    setrlimit(RLIMIT_FSIZE, &limit);

    // What an archive could aim at: files beside the destination, elsewhere in the device root,
    // and beside the device root on the host.
    Fuzz::WriteHostFile(Platform::MapPath("/work/victim"), "original");
    Fuzz::WriteHostFile(Platform::MapPath("/outside/victim"), "original");
    Fuzz::WriteHostFile(Fuzz::ScratchDevice::Outside() + "/victim", "original");
    fs::create_directories(Platform::MapPath("/work/emptyfolder"));
    fs::create_directories(Platform::MapPath(kDestination));
    fs::create_directories(Platform::MapPath("/mnt/stick"));
    before = TestSupport::TreePicture::Take(Fuzz::ScratchDevice::Folder(), Skipped);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint8_t flags = data[0];
    std::string archive = (flags & 0x41) == 0x41 ? NamedMembers(data + 1, size - 1)
                          : flags & 0x01       ? Deflate(data + 1, size - 1, 15 + 16)
                                               : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    static const size_t kPrefixes[] = {0, 3, 4096, 4099};
    const size_t prefix = kPrefixes[(flags >> 2) & 0x03];
    uint64_t length = archive.size();
    if ((flags & 0x10) && length > 0) {
        --length;
    }
    if (flags & 0x20) {
        length += 100;
    }
    std::istringstream stream(std::string(prefix, 'x') + archive + "trailing");

    const std::string destinationHost = Platform::MapPath(kDestination);
    if (flags & 0x02) {
        CoreSystem::ArchiveManager manager(stream, prefix, length);
        manager.Extract(true, kDestination, nullptr, nullptr, nullptr, nullptr);
    } else {
        Boot::InstallLog log;
        log.Open("/mnt/stick/");
        Boot::InstallPackageEntry entry;
        entry.offset = prefix;
        entry.size = length;
        ProgressWatch progress;
        TreeInstaller installer;
        installer.Install(&progress, entry, stream, 0.0f, length ? 100.0f / static_cast<float>(length) : 0.0f, &log);
    }

    // The installers' mode walk, over the destination's contents; the destination keeps its mode.
    struct stat destination {};
    ::stat(Platform::MapPath(kDestination).c_str(), &destination);
    Boot::ComponentInstallerBase::ChangeModeTree(kDestination, "777");
    ::chmod(Platform::MapPath(kDestination).c_str(), destination.st_mode & 07777);
    CheckEntriesResolveInside();
    CheckFiles(archive);
    const std::string changed = TestSupport::TreePicture::Difference(
        before, TestSupport::TreePicture::Take(Fuzz::ScratchDevice::Folder(), Skipped));
    if (!changed.empty()) {
        Fuzz::Finding("outside the destination: " + changed);
    }

    // The next input starts from an empty destination.
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(destinationHost, ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                        ignored);
        fs::remove_all(entry.path(), ignored);
    }
    return 0;
}
