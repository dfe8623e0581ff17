// The factory reset's work on an installed area: its manifest read, the files it does not list
// deleted, the digests of the listed ones compared, in a tree of files, folders and links the
// input lays out under the base folder "/fs/etfs/" (links may lead out of the device root, into
// the scratch folder's outside/).
//
// Input: a flags byte, the tree up to a zero byte, then the manifest's bytes.
// - Flags: bits 0-1 the area (operating system, application, configuration, map); bit 2 puts
//   the true MD5 digest of each listed file into the manifest (so that the comparison of the
//   whole digest is reached); bit 3 runs the whole reset instead, with the manifest in every
//   area.
// - Tree: lines "f<path>=<content>" (a file), "d<path>" (a folder), "l<path>=<target>" (a link;
//   a target starting with "^" leads into outside/), paths below the base folder.
// What must hold: nothing outside the device root changes; with one area checked, nothing
// outside its scan root changes, and no listed file nor its manifest goes; once the manifest was
// read, no unlisted file stays in the area's real folders; an area passes only when every
// listed file's digest is the manifest's.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"
#include "tests/support/HostFiles.h"
#include "tests/support/Md5.h"
#include "tests/support/TreePicture.h"

#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"
#include "bootloader/install/FactoryReset.h"
#include "platform/DeviceRoot.h"

#include <google/protobuf/stubs/logging.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pb = google::protobuf;
using TestSupport::Md5;

const char kBase[] = "/fs/etfs/";
const char kManifestName[] = "PackageManifest.pbuff";

struct Area {
    const char* manifestFolder;
    const char* scanRoot;
    const char* prefix;
};
const Area kAreas[] = {
    {"/fs/etfs/os/", "/fs/etfs/os/", "/fs/etfs/os/"},
    {"/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/"},
    {"/fs/etfs/config/config0/", "/fs/etfs/config/config0/", "/fs/etfs/config/config0/"},
    {"/fs/etfs/map/", "/fs/etfs/map/MapsEngine", "/fs/etfs/"},
};

// The reset runs with nothing shown (what a screen would draw is not what this target looks at).
class NoView : public Boot::FactoryResetView {
public:
    void AreaStarted(const std::string&) override {}
    void ShowPercent(int) override {}
};
NoView view;

void Quiet(pb::LogLevel, const char*, int, const std::string&) {}

std::string Host(const std::string& devicePath) { return Platform::MapPath(devicePath); }

// Whether every piece of the path, from the device root down, is a real folder (or missing when
// may be missing); the builder goes through nothing else, so it never writes through a link.
bool RealFolders(const std::string& devicePath)
{
    std::string level;
    for (const auto& piece : fs::path(devicePath)) {
        if (piece == "/" || piece.empty()) {
            continue;
        }
        level += "/" + piece.string();
        struct stat info;
        if (::lstat(Host(level).c_str(), &info) != 0) {
            return errno == ENOENT;
        }
        if (!S_ISDIR(info.st_mode)) {
            return false;
        }
    }
    return true;
}

bool SafeRelative(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) {
        return false;
    }
    for (const auto& piece : fs::path(path)) {
        if (piece == "..") {
            return false;
        }
    }
    return true;
}

// Writes a file of the tree; one the tree's shape does not allow (a folder there) is left out.
void WriteTreeFile(const std::string& hostPath, const std::string& content)
{
    std::ofstream file(hostPath, std::ios::binary | std::ios::trunc);
    file << content;
}

void MakeFolders(const std::string& devicePath)
{
    std::error_code error;
    fs::create_directories(Host(devicePath), error);
}

void BuildTree(const std::string& text)
{
    size_t start = 0;
    int entries = 0;
    while (start < text.size() && entries < 48) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2) {
            continue;
        }
        ++entries;
        const char kind = line[0];
        const size_t equals = line.find('=');
        const std::string path = line.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (!SafeRelative(path)) {
            continue;
        }
        const std::string device = kBase + path;
        const std::string parent = fs::path(device).parent_path().string();
        if (!RealFolders(parent)) {
            continue;
        }
        struct stat info;
        const bool exists = ::lstat(Host(device).c_str(), &info) == 0;
        if (kind == 'd') {
            if (RealFolders(device)) {
                MakeFolders(device);
            }
            continue;
        }
        if (exists) {
            continue;
        }
        MakeFolders(parent);
        if (kind == 'f') {
            WriteTreeFile(Host(device), value);
        } else if (kind == 'l') {
            const std::string target = !value.empty() && value[0] == '^'
                                           ? Fuzz::ScratchDevice::Outside() + "/" + value.substr(1)
                                           : value;
            if (!target.empty() && ::symlink(target.c_str(), Host(device).c_str()) != 0) {
                continue;
            }
        }
    }
}

// What the digest of prefix + path must be for the reset to take it: the content of a regular
// file (links followed), or empty content for nothing there; false for anything else.
bool ExpectedDigest(const std::string& devicePath, std::string& digest)
{
    struct stat info;
    if (::stat(Host(devicePath).c_str(), &info) != 0) {
        digest = Md5("");
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        return false;
    }
    digest = Md5(TestSupport::ReadHostFile(Host(devicePath)));
    return true;
}

// The manifest with every item's digest made the true one of its file, where the bytes parse.
std::string WithTrueDigests(const std::string& bytes, const std::string& prefix)
{
    ProtoBuffer::PackageManifest manifest;
    if (!manifest.ParseFromString(bytes)) {
        return bytes;
    }
    for (ProtoBuffer::PackageManifestItem& item : *manifest.mutable_filelist()) {
        std::string digest;
        if (SafeRelative(item.filepathname()) && ExpectedDigest(prefix + item.filepathname(), digest)) {
            item.set_md5hash(digest);
        }
    }
    std::string out;
    return manifest.SerializePartialToString(&out) ? out : bytes;
}

// The regular files below the folder reached through real folders only, as paths relative to
// the prefix.
std::vector<std::string> RegularFiles(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> found;
    std::error_code error;
    const std::string hostFolder = Host(folder);
    const std::string hostPrefix = Host(prefix);
    fs::recursive_directory_iterator it(hostFolder, fs::directory_options::none, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (fs::is_regular_file(status)) {
            const std::string path = it->path().string();
            const std::string base = hostPrefix.back() == '/' ? hostPrefix : hostPrefix + "/";
            if (path.compare(0, base.size(), base) == 0) {
                found.push_back(path.substr(base.size()));
            }
        }
    }
    return found;
}

void CheckOneArea(const Area& area, const std::string& manifestBytes)
{
    const std::string scanHost = fs::path(Host(area.scanRoot)).lexically_normal().string();
    const std::string rootHost = Fuzz::ScratchDevice::Root();
    // Outside the scan root, the device root stays as it was (the simulation's own folders
    // left out).
    auto outsideScan = [&](const std::string& relative) {
        if (relative == ".host" || relative == "dev" || relative == "tmp") {
            return true;
        }
        std::string full = fs::path(rootHost + "/" + relative).lexically_normal().string();
        std::string scan = scanHost;
        while (scan.size() > 1 && scan.back() == '/') {
            scan.pop_back();
        }
        return full == scan || full.compare(0, scan.size() + 1, scan + "/") == 0;
    };
    const TestSupport::TreePicture::Tree before = TestSupport::TreePicture::Take(rootHost, outsideScan);
    const bool realArea = RealFolders(area.prefix) && RealFolders(area.scanRoot);
    const std::vector<std::string> filesBefore = realArea ? RegularFiles(area.scanRoot, area.prefix)
                                                          : std::vector<std::string>();

    std::vector<Boot::FactoryReset::ManifestItem> items;
    const bool read = Boot::FactoryReset::ReadManifest(std::string(area.manifestFolder) + kManifestName, items);
    const bool passed = Boot::FactoryReset::CheckArea(area.manifestFolder, area.scanRoot, area.prefix, view);

    const std::string changed = TestSupport::TreePicture::Difference(before, TestSupport::TreePicture::Take(rootHost, outsideScan));
    if (!changed.empty()) {
        Fuzz::Finding("the check of one area changed the tree outside its scan root: " + changed);
    }
    if (passed && !read) {
        Fuzz::Finding("an area passed without a manifest");
    }
    std::set<std::string> listed;
    for (const auto& item : items) {
        listed.insert(item.path);
    }
    if (realArea && read) {
        const std::vector<std::string> after = RegularFiles(area.scanRoot, area.prefix);
        const std::set<std::string> left(after.begin(), after.end());
        for (const std::string& file : filesBefore) {
            const bool keep = listed.count(file) != 0 || file == kManifestName;
            if (keep && left.count(file) == 0) {
                Fuzz::Finding("the listed file \"" + file + "\" was deleted");
            }
            if (!keep && left.count(file) != 0) {
                Fuzz::Finding("the unlisted file \"" + file + "\" stayed");
            }
        }
    }
    if (passed) {
        for (const auto& item : items) {
            std::string digest;
            if (!SafeRelative(item.path) || !ExpectedDigest(area.prefix + item.path, digest) || item.md5.size() < 16 ||
                digest.compare(0, 16, item.md5, 0, 16) != 0) {
                Fuzz::Finding("the area passed with \"" + item.path + "\" not matching its digest");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("factory_reset");
    pb::SetLogHandler(Quiet);
    setenv("DEVICEFAMILY", "M2", 1);
    unsetenv("AUTOLOADPATH");
    Fuzz::ScratchDevice::ResetDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = rest.find('\0');
    const std::string tree = rest.substr(0, split);
    const std::string manifest = split == std::string::npos ? "" : rest.substr(split + 1);

    std::error_code error;
    fs::remove_all(Host("/fs"), error);
    fs::remove_all(Fuzz::ScratchDevice::Outside(), error);
    fs::create_directories(Fuzz::ScratchDevice::Outside(), error);
    Fuzz::WriteHostFile(Fuzz::ScratchDevice::Outside() + "/keep", "outside the device");
    for (const Area& area : kAreas) {
        MakeFolders(area.scanRoot);
    }
    BuildTree(tree);

    const TestSupport::TreePicture::Tree outside = TestSupport::TreePicture::Take(Fuzz::ScratchDevice::Outside());
    if (flags & 0x08) {
        for (const Area& area : kAreas) {
            if (RealFolders(area.manifestFolder)) {
                MakeFolders(area.manifestFolder);
                WriteTreeFile(Host(std::string(area.manifestFolder) + kManifestName),
                              (flags & 0x04) ? WithTrueDigests(manifest, area.prefix) : manifest);
            }
        }
        Boot::FactoryReset::ResetAreas(view);
    } else {
        const Area& area = kAreas[flags & 3];
        if (RealFolders(area.manifestFolder)) {
            MakeFolders(area.manifestFolder);
            struct stat info;
            const std::string path = Host(std::string(area.manifestFolder) + kManifestName);
            if (::lstat(path.c_str(), &info) != 0) {
                WriteTreeFile(path, (flags & 0x04) ? WithTrueDigests(manifest, area.prefix) : manifest);
            }
        }
        CheckOneArea(area, manifest);
    }
    const std::string changed = TestSupport::TreePicture::Difference(outside, TestSupport::TreePicture::Take(Fuzz::ScratchDevice::Outside()));
    if (!changed.empty()) {
        Fuzz::Finding("the factory reset changed a file outside the device root: " + changed);
    }
    return 0;
}
