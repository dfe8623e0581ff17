#include "tools/ov1pack/PackageContents.h"

#include "CoreSystem/ArchiveHandles.h"
#include "CoreSystem/ArchiveManager.h"
#include "bootloader/install/InstallerTable.h"
#include "platform/DeviceRoot.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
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

// "drwxr-xr-x", as ls shows a mode.
std::string ModeText(mode_t mode)
{
    std::string text = S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : S_ISREG(mode) ? "-" : "?";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) {
        text += (mode & (0400 >> bit)) ? letters[bit] : '-';
    }
    return text;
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

bool ListArchive(const std::string& path, const Boot::InstallPackageEntry& entry, std::ostream& out,
                 std::string& error)
{
    ComponentReader reader;
    reader.file.open(path, std::ios::binary);
    reader.file.seekg(static_cast<std::streamoff>(entry.offset));
    reader.left = entry.size;
    CoreSystem::ArchiveReadHandle archive(archive_read_new());
    if (!archive || archive_read_support_filter_gzip(archive.get()) != ARCHIVE_OK ||
        archive_read_support_format_tar(archive.get()) != ARCHIVE_OK ||
        archive_read_open(archive.get(), &reader, nullptr, ReadComponent, nullptr) != ARCHIVE_OK) {
        error = "cannot read the archive: " + std::string(archive ? archive_error_string(archive.get()) : "");
        return false;
    }
    archive_entry* item = nullptr;
    int result;
    while ((result = archive_read_next_header(archive.get(), &item)) == ARCHIVE_OK) {
        const mode_t mode = archive_entry_mode(item);
        out << "    " << ModeText(mode) << std::setw(12) << archive_entry_size(item) << "  "
            << (archive_entry_pathname(item) ? archive_entry_pathname(item) : "");
        if (S_ISLNK(mode) && archive_entry_symlink(item) != nullptr) {
            out << " -> " << archive_entry_symlink(item);
        } else if (archive_entry_hardlink(item) != nullptr) {
            out << " (link to " << archive_entry_hardlink(item) << ")";
        }
        out << "\n";
    }
    if (result != ARCHIVE_EOF) {
        const char* text = archive_error_string(archive.get());
        error = "the archive is damaged: " + std::string(text ? text : "cannot read the next entry");
        return false;
    }
    return true;
}

}  // namespace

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
            out << ", unpacked into " << layout->Destination();
        }
        out << "\n";
        if (IsTree(entry) && !ListArchive(path, entry, out, error)) {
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
    out << "Unpacked component " << index << " (type " << entry.type << ", " << count.written << " entries) into "
        << destination << "\n";
    return true;
}

}  // namespace Ov1Pack
