/*
 * Turns the installer table's layouts for each component type into help text, hard refusals and
 * warnings for the components of a package. CheckComponent throws UsageError for a component that
 * cannot be packed or installed at all. DataOfSource, or ReadTreeEntries for an archive inside a
 * package, reduces a component to a ComponentData that holds either tree entries or image bytes.
 * ComponentWarnings judges one such record. PackageWarnings gathers those warnings for every
 * component, then uses InstalledPaths to compare what each component installs with what it, or a
 * later component, removes or writes over. The helpers in the anonymous namespace word the help
 * text and probe a folder, archive or image for its layout or its real kind.
 */
#include "tools/ov1pack/ComponentRules.h"

#include "tools/ov1pack/CommandLine.h"
#include "tools/ov1pack/FolderArchive.h"
#include "tools/ov1pack/PackageContents.h"
#include "tools/ov1pack/PackageWriter.h"
#include "tools/ov1pack/ScratchDevice.h"

#include "bootloader/install/DfuImage.h"
#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/PicImageCheck.h"
#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallerTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace Ov1Pack {

namespace {

using Boot::ComponentLayout;
using Data = ComponentLayout::Data;

// Names the option that supplies data of this layout; a type whose data is not read (Data::None)
// falls through to the text that accepts either option.
std::string Option(const ComponentLayout& layout)
{
    switch (layout.data) {
    case Data::Tree:
        return "--folder";
    case Data::Image:
        return "--file";
    case Data::None:
        break;
    }
    return "--file or --folder";
}

// Matches the wording CheckComponent uses when TakesDataType refuses a data type for a layout that
// checks it.
std::string DataTypes(const ComponentLayout& layout)
{
    return layout.checksDataType ? "data type 0 or 1" : "any data type";
}

// Where a tree's entry lands, or where the bytes go.
std::string GoesTo(const ComponentLayout& layout)
{
    switch (layout.data) {
    case Data::Tree: {
        std::string text = "the folder's contents unpack into " + layout.Destination();
        if (layout.mustHold != nullptr) {
            text += ", so the folder must hold " + std::string(layout.mustHold);
        }
        return text;
    }
    case Data::Image:
        return "the file's bytes go to " + std::string(layout.imageGoesTo);
    case Data::None:
        break;
    }
    return "the data is not read (an empty file will do)";
}

// An example path inside the folder of a tree type.
std::string ExampleEntry(const ComponentLayout& layout)
{
    if (layout.mustHold == nullptr) {
        return "bin/tool";
    }
    // A mustHold ending in "/" names a folder, so a file name is added to show an entry inside it;
    // for example "lib/" becomes "lib/file", while "install.sh" is shown as it is.
    const std::string hold = layout.mustHold;
    return hold.back() == '/' ? hold + "file" : hold;
}

// What the device's own extraction stops on in the tar.gz file, tried in a scratch device;
// empty when it unpacks the file whole.
std::string ExtractionStop(const std::string& path, const ComponentLayout& layout)
{
    ScratchDevice scratch;
    std::string reason;
    // When no scratch device can be made, the reason is dropped and no stop is reported, so
    // CheckComponent lets the file through.
    if (!scratch.Ready(reason)) {
        return std::string();  // not known here; the package's own check tells
    }
    std::error_code code;
    // If the size cannot be read, 0 is passed as the size and Extract's outcome decides; the whole
    // file is tried from offset 0 into the type's destination.
    const uint64_t size = fs::file_size(path, code);
    const ScratchDevice::Outcome outcome = scratch.Extract(path, 0, code ? 0 : size, layout.Destination());
    return outcome.extracted ? std::string() : outcome.stop;
}

// The first entry below the host folder that a package cannot carry (no file, folder or link),
// with its kind; empty when there is none.
std::string UncarriedEntry(const std::string& folder)
{
    std::error_code code;
    // The loop ends on the first error as well as at the end, so an unreadable folder or entry
    // reports nothing here.
    for (auto it = fs::recursive_directory_iterator(folder, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code)) {
        // symlink_status judges a link as a link, not as what it points to, so a link to a FIFO is
        // still carried.
        const fs::file_status status = it->symlink_status(code);
        switch (status.type()) {
        case fs::file_type::regular:
        case fs::file_type::directory:
        case fs::file_type::symlink:
            continue;
        case fs::file_type::fifo:
            return it->path().string() + " is a FIFO";
        case fs::file_type::socket:
            return it->path().string() + " is a socket";
        case fs::file_type::block:
        case fs::file_type::character:
            return it->path().string() + " is a device node";
        // Covers the remaining kinds, such as an entry that vanished or whose kind cannot be told.
        default:
            return it->path().string() + " is no file, folder or link";
        }
    }
    return std::string();
}

// Whether the tree holds the entry: a folder when it ends in "/" (an entry below it will do), else
// a file.
bool Holds(const ComponentData& tree, const std::string& entry)
{
    // For a folder entry, "lib/" is matched by ("lib", true) or by any entry whose name starts
    // with "lib/", such as ("lib/x.so", false); a file entry needs an exact name that is not a
    // folder.
    const bool folder = entry.back() == '/';
    const std::string name = folder ? entry.substr(0, entry.size() - 1) : entry;
    for (const auto& item : tree.entries) {
        if (item.first == name && item.second == folder) {
            return true;
        }
        if (folder && item.first.compare(0, entry.size(), entry) == 0) {
            return true;
        }
    }
    return false;
}

// The first of the tree's top-level entries in name order ("bin/" for a folder), or empty.
std::string FirstEntry(const ComponentData& tree)
{
    std::string first;
    bool firstIsFolder = false;
    for (const auto& item : tree.entries) {
        // Only the part before the first "/" counts, and an entry with a slash marks its top part
        // as a folder; for example ("bin/tool", false) and ("app", false) give "app", since "app"
        // sorts before "bin".
        const std::string::size_type slash = item.first.find('/');
        const std::string top = item.first.substr(0, slash);
        const bool folder = slash != std::string::npos || item.second;
        if (first.empty() || top < first) {
            first = top;
            firstIsFolder = folder;
        } else if (top == first) {
            // The same top name may come from a file record and a deeper path, so it counts as a
            // folder once any of them says so.
            firstIsFolder = firstIsFolder || folder;
        }
    }
    return first.empty() || !firstIsFolder ? first : first + "/";
}

// An entry name as the checks compare it: without "./" in front or "/" behind.
std::string CleanName(std::string name)
{
    // Strips every leading "./", so "././bin/" becomes "bin"; a lone "." stays "." and a lone "./"
    // becomes empty, and ReadTreeEntries drops both.
    while (name.compare(0, 2, "./") == 0) {
        name.erase(0, 2);
    }
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    return name;
}

// What an image for a type that takes raw bytes (boot images, touch tune) is instead, or empty.
std::string OtherKindOfData(const std::string& bytes)
{
    // The gzip magic bytes come first, so a tar.gz archive is reported as compressed and not as
    // the tar inside it.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B) {
        return "gzip-compressed data (a tree's archive?)";
    }
    // The POSIX tar magic "ustar" lies at offset 257 of the first header, so at least 262 bytes
    // are needed.
    if (bytes.size() >= 262 && bytes.compare(257, 5, "ustar") == 0) {
        return "a tar archive";
    }
    // Looks like an Intel HEX record: a ':' followed by eight hex digits, with at least one more
    // byte after them.
    if (bytes.size() > 9 && bytes[0] == ':' &&
        std::all_of(bytes.begin() + 1, bytes.begin() + 9, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return "an Intel HEX text (PIC firmware is type 7)";
    }
    // A file that passes the Bluetooth installer's own DFU check is taken to be a DFU file.
    if (bytes.size() >= Boot::kDfuSuffixLength &&
        Boot::DfuFileFault(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).empty()) {
        return "a DFU file (Bluetooth firmware is type 6)";
    }
    return std::string();
}

// ComponentWarnings skips the OtherKindOfData probe for this type.
constexpr int kCoProcessorType = 17;

}  // namespace

// Each line pads the type number to four columns, so "7" is followed by three spaces, then the
// option, the data types, what the type installs and where its data goes.
std::string ComponentTypeTable()
{
    std::string text = "Component types (TYPE), what each installs and where:\n";
    for (const ComponentLayout* layout : Boot::InstalledComponentTypes()) {
        std::string number = std::to_string(layout->type);
        text += "  " + number + std::string(4 - number.size(), ' ') + Option(*layout) + ", " + DataTypes(*layout) +
                "\n      " + layout->installs + "\n      " + GoesTo(*layout) + "\n";
    }
    text += "  Types 13, 14 and 16 are passed over by the device; any other type stops the install\n"
            "  with " + std::to_string(Boot::kInstallUnknownType) + " \"Invalid Component Type\".\n";
    return text;
}

std::string FolderLayouts()
{
    std::string text = "What the folder DIR of --folder TYPE:VERSION:DATATYPE:DIR holds, by type:\n";
    for (const ComponentLayout* layout : Boot::InstalledComponentTypes()) {
        if (layout->data != Data::Tree) {
            continue;
        }
        const std::string entry = ExampleEntry(*layout);
        std::string line = "  " + std::to_string(layout->type) + ": DIR/" + entry;
        // Pads the line to column 32 so the install paths line up; a longer line gets a single
        // space. For example, "  4: DIR/bin/tool" has 17 characters and gets 15 spaces.
        line += std::string(line.size() < 32 ? 32 - line.size() : 1, ' ');
        text += line + "installs as " + layout->Destination() + entry + "\n";
    }
    text += "  Type 15 runs " + Boot::DescribeComponentType(15)->Destination() +
            "install.sh, with the folder's other contents beside it.\n"
            "  Example: for /fs/etfs/app/bin/hello, make pkg/app/bin/hello and give --folder 4:1:0:pkg.\n";
    return text;
}

void CheckComponent(const ComponentSource& component)
{
    // One error_code is shared by the filesystem queries below; a failed query simply reads as
    // false.
    std::error_code code;
    // What is named must be there, of its kind: like a wrong type, an error in what was asked.
    if (component.folder && !fs::is_directory(component.path, code)) {
        throw UsageError{"not a folder: " + component.path +
                         (fs::exists(component.path, code) ? std::string(" (a file is given with --file)")
                                                           : std::string(" (no such folder)"))};
    }
    // The file is opened once before anything else, so an unreadable file is refused with the
    // system's error text before any type rule applies.
    if (!component.folder) {
        if (fs::is_directory(component.path, code)) {
            throw UsageError{"cannot open " + component.path + ": it is a folder (a folder is given with --folder)"};
        }
        std::ifstream file(component.path, std::ios::binary);
        if (!file) {
            throw UsageError{"cannot open " + component.path + ": " + ErrorText()};
        }
    }
    const ComponentLayout* layout = Boot::DescribeComponentType(component.type);
    // An unknown type gets only the path checks above; its data type, kind and contents are not
    // judged here.
    if (layout == nullptr) {
        return;  // warned of: the device does not install it
    }
    const std::string type = "component type " + std::to_string(component.type);
    if (!layout->TakesDataType(component.dataType)) {
        throw UsageError{type + " takes data type 0 or 1 (a full update): the device refuses data type " +
                         std::to_string(component.dataType) + " and stops the install"};
    }
    if (layout->data == Data::Image && component.folder) {
        throw UsageError{type + " takes a file (--file): the device hands on the file's bytes as they are, and a "
                                "folder packed as tar.gz is not what it installs (" + std::string(layout->installs) +
                         ")"};
    }
    // Only a regular file's size is checked; a folder is packed as tar.gz, and its size is known
    // only when it is written.
    if (!component.folder && fs::is_regular_file(component.path, code) &&
        fs::file_size(component.path, code) > PackageWriter::kLargestComponent) {
        throw UsageError{component.path + " has " + std::to_string(fs::file_size(component.path, code)) +
                         " bytes: a package's components are smaller than 4 GiB"};
    }
    if (component.folder) {
        // A FIFO, socket or device node anywhere below the folder refuses the whole component.
        const std::string uncarried = UncarriedEntry(component.path);
        if (!uncarried.empty()) {
            throw UsageError{"the folder " + component.path + " holds what no package carries: " + uncarried +
                             " (a component holds files, folders and links only)"};
        }
    }
    // A file given for a tree type must be an archive the device can extract, so it is tried in a
    // scratch device; a stop text that starts with ':' is joined directly, and any other stop text
    // follows a space.
    if (layout->data == Data::Tree && !component.folder && fs::is_regular_file(component.path, code)) {
        const std::string stop = ExtractionStop(component.path, *layout);
        if (!stop.empty()) {
            throw UsageError{type + " takes a tar archive (give a folder with --folder DIR, which ov1pack packs as "
                                    "tar.gz); the device's extraction of " + component.path + " stops" +
                             (stop[0] == ':' ? stop : " " + stop) + ", and the install ends with " +
                             std::to_string(Boot::kInstallCorruptedArchive) + " \"Corrupted TAR File\""};
        }
    }
}

// Each archive item's name is cleaned by CleanName; empty names and "." (the archive's own root)
// are left out. Only the result of the read is returned, and its error text is dropped.
bool ReadTreeEntries(const std::string& path, uint64_t offset, uint64_t size, ComponentData& tree)
{
    std::string error;
    return PackageContents::ReadArchive(
        path, offset, size,
        [&tree](const PackageContents::ArchiveItem& item) {
            const std::string name = CleanName(item.name);
            if (!name.empty() && name != ".") {
                tree.entries.emplace_back(name, S_ISDIR(item.mode));
                // Only regular files are listed with set-id bits; a folder's setgid bit is not
                // reported.
                if (S_ISREG(item.mode) && (item.mode & (S_ISUID | S_ISGID)) != 0) {
                    tree.setIdEntries.push_back(name);
                }
            }
        },
        error);
}

ComponentData DataOfSource(const ComponentSource& component)
{
    // The record starts out readable; each branch below replaces readable with the result of its
    // own read.
    ComponentData data{component.type, component.version, component.dataType,
                       (component.folder ? "the folder " : "the file ") + component.path, {}, {}, true};
    const ComponentLayout* layout = Boot::DescribeComponentType(component.type);
    std::error_code code;
    if (component.folder) {
        std::string error;
        data.readable = FolderArchive::Walk(component.path, data.entries, error);
        for (const auto& entry : data.entries) {
            // lstat does not follow links, so a link to a set-id file is not listed, and an entry
            // that cannot be read is skipped.
            struct stat info;
            if (!entry.second && ::lstat((fs::path(component.path) / entry.first).c_str(), &info) == 0 &&
                S_ISREG(info.st_mode) && (info.st_mode & (S_ISUID | S_ISGID)) != 0) {
                data.setIdEntries.push_back(entry.first);
            }
        }
        return data;
    }
    // A tree type given as a file is read as one archive filling the whole file, from offset 0.
    if (layout != nullptr && layout->data == Data::Tree) {
        data.readable = ReadTreeEntries(component.path, 0, fs::file_size(component.path, code), data);
        return data;
    }
    // Image types, types with no data and unknown types all keep the file's raw bytes.
    data.readable = ReadText(component.path, data.bytes);
    return data;
}

// Empty for an unknown type or a refused data type, since the device installs nothing from them.
// Tree paths are the destination joined with each entry, and folders keep a trailing "/", which
// PackageWarnings uses to tell files from folders.
std::vector<std::string> InstalledPaths(const ComponentData& component)
{
    std::vector<std::string> paths;
    const ComponentLayout* layout = Boot::DescribeComponentType(component.type);
    if (layout == nullptr || !layout->TakesDataType(component.dataType)) {
        return paths;
    }
    if (layout->data == Data::Tree) {
        for (const auto& entry : component.entries) {
            paths.push_back(layout->Destination() + entry.first + (entry.second ? "/" : ""));
        }
    } else if (layout->leavesFile != nullptr) {
        paths.push_back(Boot::InstallFolders::Base(layout->leavesFile));
    }
    return paths;
}

std::vector<std::string> ComponentWarnings(const ComponentData& component, size_t index)
{
    std::vector<std::string> warnings;
    const std::string type = std::to_string(component.type);
    // The installer choice comes first: a type that is passed over or unknown gets exactly one
    // warning and no check of its contents.
    switch (Boot::ChooseInstaller(component.type).kind) {
    case Boot::InstallerChoice::Kind::Install:
        break;
    case Boot::InstallerChoice::Kind::PassOver:
        warnings.push_back("component type " + type + " is passed over by the device: it is not installed");
        return warnings;
    case Boot::InstallerChoice::Kind::Unknown:
        warnings.push_back("component type " + type + " is not one the device installs: the install stops there with " +
                           "status " + std::to_string(Boot::kInstallUnknownType) + " \"Invalid Component Type\"");
        return warnings;
    }
    const ComponentLayout* layout = Boot::DescribeComponentType(component.type);
    // Unreadable data gets no content warnings, because there is nothing reliable to judge.
    if (layout == nullptr || !component.readable) {
        return warnings;
    }
    const std::string name = "component " + std::to_string(index) + " (type " + type + "): " + component.what;
    if (layout->data == Data::Image) {
        const std::string& bytes = component.bytes;
        std::string refusal;
        // Types 7 and 6 are judged by their installers' own checks; other image types get only the
        // empty-data check and, except for kCoProcessorType, the probe for another kind of data.
        if (component.type == 7) {
            refusal = Boot::PicImageFault(bytes.data(), bytes.size());
            if (!refusal.empty()) {
                warnings.push_back(name + " is refused by the PIC installer (the install fails): " + refusal);
            }
        } else if (component.type == 6) {
            refusal = Boot::DfuFileFault(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            if (!refusal.empty()) {
                warnings.push_back(name + " is refused by the Bluetooth installer with " +
                                   std::to_string(Boot::kInstallInvalidFile) + " \"Invalid File\": " + refusal);
            }
        } else if (bytes.empty()) {
            warnings.push_back(name + " is empty: the device hands nothing to " + std::string(layout->imageGoesTo));
        } else if (component.type != kCoProcessorType) {
            const std::string other = OtherKindOfData(bytes);
            if (!other.empty()) {
                warnings.push_back(name + " is " + other + ": its bytes go to " + layout->imageGoesTo +
                                   " as they are (type " + type + " installs " + layout->installs + ")");
            }
        }
        return warnings;
    }
    // Types whose data is not read need no content check.
    if (layout->data != Data::Tree) {
        return warnings;
    }
    // An empty tree stops the checks here, since a missing mustHold would only repeat the same
    // point.
    if (component.entries.empty()) {
        warnings.push_back(name + " holds nothing, and type " + type + " installs only what it holds: the device " +
                           "is left with nothing in its place (type " + type + " installs " + layout->installs + ")");
        return warnings;
    }
    for (const std::string& entry : component.setIdEntries) {
        warnings.push_back(name + " holds " + entry + " with the setuid or setgid bit: the device installs " +
                           "no such bit (a file comes out with the mode bits 0777 at most)");
    }
    // Picks the wording by the "the folder " prefix that DataOfSource gives a folder source.
    const std::string contents = component.what.compare(0, 11, "the folder ") == 0 ? "the folder's contents"
                                                                                   : "its contents";
    // When mustHold is missing, the first top-level entry shows where the data would land instead,
    // for example "bin/" landing directly below the destination.
    if (layout->mustHold != nullptr && !Holds(component, layout->mustHold)) {
        const std::string first = FirstEntry(component);
        warnings.push_back(name + " holds no " + layout->mustHold + ": type " + type + " unpacks " + contents +
                           " into " + layout->Destination() +
                           (first.empty() ? std::string() : ", so its " + first + " installs as " +
                                                                layout->Destination() + first) +
                           "; give the folder that holds " + layout->mustHold + " (see ov1pack create --help)");
    }
    // A mustNotHold that is present means the folder one level too high was given, so every path
    // would install one folder deeper.
    if (layout->mustNotHold != nullptr && Holds(component, layout->mustNotHold)) {
        warnings.push_back(name + " holds " + layout->mustNotHold + ": type " + type + " unpacks " + contents +
                           " into " + layout->Destination() + ", so this installs as " + layout->Destination() +
                           layout->mustNotHold + "...; give the " + layout->mustNotHold + " folder itself " +
                           "(see ov1pack create --help)");
    }
    return warnings;
}

std::vector<std::string> PackageWarnings(const std::vector<ComponentData>& components)
{
    std::vector<std::string> warnings;
    if (components.empty()) {
        warnings.push_back("the package has no components: the device installs nothing from it");
    }
    for (size_t i = 0; i < components.size(); ++i) {
        for (const std::string& warning : ComponentWarnings(components[i], i)) {
            warnings.push_back(warning);
        }
        const ComponentLayout* layout = Boot::DescribeComponentType(components[i].type);
        // A tree installer removes its folder first (the custom install's temp folder is its own).
        if (layout != nullptr && layout->data == Data::Tree && (layout->mustHold == nullptr || std::string(layout->mustHold) != "install.sh")) {
            // Only the first earlier component of the same type is named; the break keeps each
            // duplicate to one warning.
            for (size_t j = 0; j < i; ++j) {
                if (components[j].type == components[i].type) {
                    warnings.push_back("components " + std::to_string(j) + " and " + std::to_string(i) +
                                       " are both of type " + std::to_string(components[i].type) + " (" +
                                       layout->installs + "): the second removes what the first installed");
                    break;
                }
            }
        }
    }
    // What one component installs and a later one (or itself, once it is unpacked) removes or
    // writes over, as the installer table says what each installer removes.
    std::vector<std::vector<std::string>> installed;
    for (const ComponentData& component : components) {
        installed.push_back(InstalledPaths(component));
    }
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string first = "component " + std::to_string(i) + " (type " + std::to_string(components[i].type) + ")";
        // j starts at i so that a component's own installer is checked against what that component
        // unpacks.
        for (size_t j = i; j < components.size(); ++j) {
            // A later component of the same type is skipped, so it adds no second warning here.
            if (j > i && components[j].type == components[i].type) {
                continue;  // said above
            }
            // Components after an unknown type are never reached on the device, so nothing they
            // remove or write matters.
            if (Boot::ChooseInstaller(components[j].type).kind == Boot::InstallerChoice::Kind::Unknown) {
                break;  // the install stops there
            }
            const ComponentLayout* later = Boot::DescribeComponentType(components[j].type);
            if (later == nullptr) {
                continue;
            }
            const std::string second = j == i ? "its own installer" : "component " + std::to_string(j) + " (type " +
                                                                          std::to_string(components[j].type) + ")";
            bool told = false;
            for (const ComponentLayout::Removal& removal : later->removes) {
                // Before its own data, an installer removes only what earlier ones installed; a
                // custom install's own folder is meant to go after its script.
                if ((j == i && !removal.afterWriting) ||
                    (j == i && Boot::InstallFolders::Base(removal.path) == later->Destination())) {
                    continue;
                }
                // Named by a file it takes where there is one, else by a folder.
                std::string lost;
                // A file is preferred over a folder: a folder path ending in "/" may be replaced
                // by a later match, but a file, once chosen, stays. For example, ["D/bin/",
                // "D/bin/tool"] ends with "D/bin/tool".
                for (const std::string& path : installed[i]) {
                    if (ComponentLayout::Removes(removal, path) && (lost.empty() || lost.back() == '/')) {
                        lost = path;
                    }
                }
                if (!lost.empty()) {
                    warnings.push_back(second + " removes " + Boot::InstallFolders::Base(removal.path) +
                                       (removal.afterWriting && j == i ? " after unpacking" : "") + ", and with it " +
                                       lost + " that " + first + " installs" +
                                       (j == i ? ": leave it out" : ": put " + first + " after it, or leave it out"));
                    told = true;
                }
                // At most one removal warning is given for each pair of components.
                if (told) {
                    break;
                }
            }
            // The overwrite check runs only for a later, different component that has not already
            // drawn a removal warning.
            if (told || j == i) {
                continue;
            }
            for (const std::string& path : installed[j]) {
                // Only files are compared, and only by their exact paths; a shared folder is not
                // reported.
                if (path.back() != '/' &&
                    std::find(installed[i].begin(), installed[i].end(), path) != installed[i].end()) {
                    warnings.push_back("component " + std::to_string(j) + " (type " + std::to_string(components[j].type) +
                                       ") writes " + path + " over the file " + first + " installs there");
                    break;
                }
            }
        }
    }
    return warnings;
}

}  // namespace Ov1Pack
