#include "tools/ov1pack/PackageContents.h"

#include "CoreSystem/ArchiveHandles.h"
#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/FileHandles.h"
#include "platform/PrintableText.h"
#include "bootloader/install/InstallerTable.h"
#include "platform/DeviceRoot.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <vector>

namespace fs = std::filesystem;

namespace Ov1Pack {

namespace {

// Hands libarchive the component's bytes from the package file, block by block.
struct ComponentReader {
    std::ifstream file;
    uint64_t left = 0;
    std::vector<char> block = std::vector<char>(64 * 1024);
};

la_ssize_t ReadComponent(archive*, void* data, const void** buffer)
{
    ComponentReader* reader = static_cast<ComponentReader*>(data);
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(reader->left, reader->block.size()));
    reader->file.read(reader->block.data(), static_cast<std::streamsize>(chunk));
    const std::streamsize got = reader->file.gcount();
    reader->left -= static_cast<uint64_t>(got);
    *buffer = reader->block.data();
    return static_cast<la_ssize_t>(got);
}

// "drwxr-xr-x", as ls shows a mode; a hard link shows as "h", device nodes as "c" and "b", a
// FIFO as "p", a socket as "s".
std::string ModeText(mode_t mode, bool hardLink)
{
    std::string text = hardLink          ? "h"
                       : S_ISDIR(mode)   ? "d"
                       : S_ISLNK(mode)   ? "l"
                       : S_ISREG(mode)   ? "-"
                       : S_ISCHR(mode)   ? "c"
                       : S_ISBLK(mode)   ? "b"
                       : S_ISFIFO(mode)  ? "p"
                       : S_ISSOCK(mode)  ? "s"
                                         : "?";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) {
        text += (mode & (0400 >> bit)) ? letters[bit] : '-';
    }
    return text;
}

// What the device does to the modes of a tree's entries, which the listing shows as packed.
std::string ModeNote(int32_t type)
{
    switch (type) {
    case 3:
        return "modes as packed; the device gives every entry mode 0777 (rwxrwxrwx)";
    case 4:
        return "modes as packed; the device gives every entry under app/ mode 0777 (rwxrwxrwx)";
    case 11:
        return "modes as packed; the device gives every entry under map/ mode 0777 (rwxrwxrwx)";
    case 15:
        return "modes as packed; the device gives every entry mode 0777 (rwxrwxrwx) before install.sh runs";
    default:
        return "modes as packed, kept by the device without setuid, setgid and sticky bits";
    }
}

const char* DataName(const Boot::InstallPackageEntry& entry)
{
    const Boot::ComponentLayout* layout = Boot::DescribeComponentType(entry.type);
    if (layout == nullptr) {
        return Boot::IsPassedOver(entry.type) ? "passed over by the device" : "a type the device does not install";
    }
    switch (layout->data) {
    case Boot::ComponentLayout::Data::Tree:
        return "tar.gz archive";
    case Boot::ComponentLayout::Data::Image:
        return "image";
    case Boot::ComponentLayout::Data::None:
        break;
    }
    return "data not read by the device";
}

// The parts of a slash-separated path, without empty ones and ".".
std::vector<std::string> PathParts(const std::string& path)
{
    std::vector<std::string> parts = Platform::PathParts(path);
    parts.erase(std::remove(parts.begin(), parts.end(), "."), parts.end());
    return parts;
}

// Where a relative link target leads from the link's folder, lexically, as parts below the tree's
// top; false when it climbs above the top, or passes through another link of the archive (which
// the text alone cannot follow).
bool TargetInside(const std::vector<std::string>& folder, const std::string& target,
                  const std::set<std::string>& links)
{
    if (target.empty() || target[0] == '/') {
        return false;
    }
    std::vector<std::string> at = folder;
    const std::vector<std::string> parts = PathParts(target);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "..") {
            if (at.empty()) {
                return false;
            }
            at.pop_back();
            continue;
        }
        at.push_back(parts[i]);
        std::string joined;
        for (const std::string& part : at) {
            joined += (joined.empty() ? "" : "/") + part;
        }
        if (i + 1 < parts.size() && links.count(joined)) {
            return false;
        }
    }
    return true;
}

// A folder beneath the tree's top, opened part by part without following a link: the folders on
// the way to a link the extraction made are real folders (it writes through no link), so one that
// is a link is nothing the extraction made, and no link leads the walk out of the tree. Needs no
// openat2, which some kernels and emulators lack.
int OpenBeneath(int top, const std::string& folder)
{
    CoreSystem::DescriptorHandle at(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    for (const std::string& part : PathParts(folder)) {
        if (!at) {
            break;
        }
        at.reset(::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return at.release();
}

// The device's extraction writes link targets as this host's paths; a copy of a package's tree
// keeps them as the package stores them. Each link of the archive is made anew with its stored
// target when that stays inside the tree; one whose target is absolute or climbs out of the tree
// is removed and counted in leftOut, so the extracted tree never points into the host.
bool RestoreLinks(const std::string& path, const Boot::InstallPackageEntry& entry, const std::string& destination,
                  size_t& leftOut, std::string& error)
{
    struct Link {
        std::vector<std::string> parts;
        std::string target;
    };
    std::vector<Link> found;
    std::set<std::string> names;
    const auto each = [&](const PackageContents::ArchiveItem& item) {
        if (!S_ISLNK(item.mode) || !item.hardlink.empty()) {
            return;
        }
        Link link{PathParts(item.name), item.symlink};
        if (link.parts.empty() ||
            std::find(link.parts.begin(), link.parts.end(), "..") != link.parts.end()) {
            return;  // refused by the extraction
        }
        std::string joined;
        for (const std::string& part : link.parts) {
            joined += (joined.empty() ? "" : "/") + part;
        }
        names.insert(joined);
        found.push_back(std::move(link));
    };
    if (!PackageContents::ReadArchive(path, entry.offset, entry.size, each, error)) {
        return false;
    }
    CoreSystem::DescriptorHandle top(::open(destination.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top) {
        error = "cannot open " + destination + ": " + std::strerror(errno);
        return false;
    }
    for (const Link& link : found) {
        std::vector<std::string> folderParts(link.parts.begin(), link.parts.end() - 1);
        std::string folder;
        for (const std::string& part : folderParts) {
            folder += (folder.empty() ? "" : "/") + part;
        }
        CoreSystem::DescriptorHandle parent(OpenBeneath(top.get(), folder));
        const std::string& base = link.parts.back();
        struct stat info;
        if (!parent || ::fstatat(parent.get(), base.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
            continue;  // not made by the extraction (refused there)
        }
        if (::unlinkat(parent.get(), base.c_str(), 0) != 0) {
            error = "cannot replace the link " + Platform::PrintableText(folder + "/" + base) + ": " + std::strerror(errno);
            return false;
        }
        if (!TargetInside(folderParts, link.target, names)) {
            ++leftOut;
            continue;
        }
        if (::symlinkat(link.target.c_str(), parent.get(), base.c_str()) != 0) {
            error = "cannot make the link " + Platform::PrintableText(folder + "/" + base) + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

bool PackageContents::ReadArchive(const std::string& path, uint64_t offset, uint64_t size,
                                  const std::function<void(const ArchiveItem&)>& each, std::string& error)
{
    ComponentReader reader;
    reader.file.open(path, std::ios::binary);
    reader.file.seekg(static_cast<std::streamoff>(offset));
    reader.left = size;
    CoreSystem::ArchiveReadHandle archive(archive_read_new());
    if (!archive || archive_read_support_filter_gzip(archive.get()) != ARCHIVE_OK ||
        archive_read_support_format_tar(archive.get()) != ARCHIVE_OK ||
        archive_read_open(archive.get(), &reader, nullptr, ReadComponent, nullptr) != ARCHIVE_OK) {
        error = "cannot read the archive: " + std::string(archive ? archive_error_string(archive.get()) : "");
        return false;
    }
    archive_entry* entry = nullptr;
    int result;
    while ((result = archive_read_next_header(archive.get(), &entry)) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname(entry);
        const char* symlink = archive_entry_symlink(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        each({name ? name : "", static_cast<unsigned>(archive_entry_mode(entry)), archive_entry_size(entry),
              symlink ? symlink : "", hardlink ? hardlink : ""});
    }
    if (result != ARCHIVE_EOF) {
        const char* text = archive_error_string(archive.get());
        error = "the archive is damaged: " + std::string(text ? text : "cannot read the next entry");
        return false;
    }
    return true;
}

bool PackageContents::IsTree(const Boot::InstallPackageEntry& entry)
{
    const Boot::ComponentLayout* layout = Boot::DescribeComponentType(entry.type);
    return layout != nullptr && layout->data == Boot::ComponentLayout::Data::Tree;
}

bool PackageContents::List(const std::string& path, const std::vector<Boot::InstallPackageEntry>& entries,
                           std::ostream& out, std::string& error)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const Boot::InstallPackageEntry& entry = entries[i];
        out << "component " << i << ": type " << entry.type << ", " << DataName(entry) << ", " << entry.size
            << " bytes";
        const Boot::ComponentLayout* layout = Boot::DescribeComponentType(entry.type);
        if (layout != nullptr && IsTree(entry)) {
            out << ", unpacked into " << layout->Destination() << "\n  (" << ModeNote(entry.type) << ")";
        }
        out << "\n";
        if (!IsTree(entry)) {
            continue;
        }
        // Names are escaped: a newline or a terminal's control sequence in a name must not forge
        // a line or reach the terminal.
        const auto each = [&out](const ArchiveItem& item) {
            out << "    " << ModeText(static_cast<mode_t>(item.mode), !item.hardlink.empty()) << std::setw(12)
                << item.size << "  " << Platform::PrintableText(item.name);
            if (S_ISLNK(item.mode)) {
                out << " -> " << Platform::PrintableText(item.symlink);
            } else if (!item.hardlink.empty()) {
                out << " (link to " << Platform::PrintableText(item.hardlink) << ")";
            }
            out << "\n";
        };
        if (!ReadArchive(path, entry.offset, entry.size, each, error)) {
            error = "component " + std::to_string(i) + ": " + error;
            return false;
        }
    }
    return true;
}

bool PackageContents::Extract(const std::string& path, const Boot::InstallPackageEntry& entry, size_t index,
                              const std::string& folder, std::ostream& out, std::string& error)
{
    std::error_code code;
    fs::create_directories(folder, code);
    if (!fs::is_directory(folder, code)) {
        error = "cannot make the folder " + folder + (code ? ": " + code.message() : std::string());
        return false;
    }
    const std::string destination = fs::canonical(folder, code).string();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    if (!IsTree(entry)) {
        const std::string name = "component-" + std::to_string(index) + "-type-" + std::to_string(entry.type) + ".bin";
        const std::string target = destination + "/" + name;
        std::ofstream image(target, std::ios::binary | std::ios::trunc);
        file.seekg(static_cast<std::streamoff>(entry.offset));
        std::vector<char> block(64 * 1024);
        uint64_t left = entry.size;
        while (left > 0 && file && image) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
            file.read(block.data(), static_cast<std::streamsize>(chunk));
            image.write(block.data(), file.gcount());
            left -= static_cast<uint64_t>(file.gcount());
        }
        image.close();
        if (left != 0 || !image) {
            error = "cannot write " + target;
            return false;
        }
        out << "Wrote component " << index << " (type " << entry.type << ", " << entry.size << " bytes) to " << target
            << "\n";
        return true;
    }
    // The device's extraction maps device paths into its root; here the root is this host's "/".
    Platform::SetDeviceRoot("/");
    CoreSystem::ArchiveManager archive(file, entry.offset, entry.size);
    struct Count {
        size_t written = 0;
        size_t refused = 0;
    } count;
    // The extraction prints each refused entry and why.
    archive.SetRefusalCallback([](const char*, const char*, void* data) { ++static_cast<Count*>(data)->refused; });
    const std::string target = destination == "/" ? destination : destination + "/";
    archive.Extract(false, target.c_str(), nullptr, nullptr,
                    [](const char*, void* data) { ++static_cast<Count*>(data)->written; }, &count);
    if (!archive.Succeeded()) {
        error = "component " + std::to_string(index) + " did not unpack whole into " + destination + " (" +
                std::to_string(count.written) + " entries written, " + std::to_string(count.refused) + " refused)";
        return false;
    }
    size_t leftOut = 0;
    if (!RestoreLinks(path, entry, destination, leftOut, error)) {
        error = "component " + std::to_string(index) + ": " + error;
        return false;
    }
    out << "Unpacked component " << index << " (type " << entry.type << ", " << count.written << " entries) into "
        << destination << "\n";
    if (leftOut > 0) {
        error = std::to_string(leftOut) + " symbolic link(s) of component " + std::to_string(index) +
                " left out: their targets lie outside the tree (an absolute target is a device path, which on "
                "this host would name a host file); ov1pack list shows them";
        return false;
    }
    return true;
}

}  // namespace Ov1Pack
