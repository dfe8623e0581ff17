#include "tools/ov1pack/ComponentRules.h"

#include "tools/ov1pack/CommandLine.h"
#include "tools/ov1pack/FolderArchive.h"
#include "tools/ov1pack/PackageContents.h"

#include "bootloader/install/DfuImage.h"
#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/PicImageCheck.h"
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
    const std::string hold = layout.mustHold;
    return hold.back() == '/' ? hold + "file" : hold;
}

bool StartsAsGzip(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char magic[2] = {0, 0};
    return file.read(magic, 2) && static_cast<unsigned char>(magic[0]) == 0x1F &&
           static_cast<unsigned char>(magic[1]) == 0x8B;
}

// Whether the tree holds the entry: a folder when it ends in "/" (an entry below it will do), else
// a file.
bool Holds(const ComponentData& tree, const std::string& entry)
{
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
        const std::string::size_type slash = item.first.find('/');
        const std::string top = item.first.substr(0, slash);
        const bool folder = slash != std::string::npos || item.second;
        if (first.empty() || top < first) {
            first = top;
            firstIsFolder = folder;
        } else if (top == first) {
            firstIsFolder = firstIsFolder || folder;
        }
    }
    return first.empty() || !firstIsFolder ? first : first + "/";
}

// An entry name as the checks compare it: without "./" in front or "/" behind.
std::string CleanName(std::string name)
{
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
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B) {
        return "gzip-compressed data (a tree's archive?)";
    }
    if (bytes.size() >= 262 && bytes.compare(257, 5, "ustar") == 0) {
        return "a tar archive";
    }
    if (bytes.size() > 9 && bytes[0] == ':' &&
        std::all_of(bytes.begin() + 1, bytes.begin() + 9, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return "an Intel HEX text (PIC firmware is type 7)";
    }
    if (bytes.size() >= Boot::kDfuSuffixLength &&
        Boot::DfuFileFault(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).empty()) {
        return "a DFU file (Bluetooth firmware is type 6)";
    }
    return std::string();
}

constexpr int kCoProcessorType = 17;
// The fixed place of the co-processor's image, in the temp folder.
constexpr const char* kCoProcessorImage = "/fs/etfs/temp/k38BinaryFile";

}  // namespace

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
    std::error_code code;
    // What is named must be there, of its kind: like a wrong type, an error in what was asked.
    if (component.folder && !fs::is_directory(component.path, code)) {
        throw UsageError{"not a folder: " + component.path +
                         (fs::exists(component.path, code) ? std::string(" (a file is given with --file)")
                                                           : std::string(" (no such folder)"))};
    }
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
                                "folder packed as tar.gz is no " + std::string(layout->installs)};
    }
    if (layout->data == Data::Tree && !component.folder && fs::is_regular_file(component.path, code) &&
        !StartsAsGzip(component.path)) {
        throw UsageError{type + " takes a folder (--folder DIR), which ov1pack packs as tar.gz; " + component.path +
                         " is no gzip-compressed tar file, and the device would stop with \"Corrupted TAR File\""};
    }
}

bool ReadTreeEntries(const std::string& path, uint64_t offset, uint64_t size, ComponentData& tree)
{
    std::string error;
    return PackageContents::ReadArchive(
        path, offset, size,
        [&tree](const PackageContents::ArchiveItem& item) {
            const std::string name = CleanName(item.name);
            if (!name.empty() && name != ".") {
                tree.entries.emplace_back(name, S_ISDIR(item.mode));
            }
        },
        error);
}

ComponentData DataOfSource(const ComponentSource& component)
{
    ComponentData data{component.type, component.version, component.dataType,
                       (component.folder ? "the folder " : "the file ") + component.path, {}, {}, true};
    const ComponentLayout* layout = Boot::DescribeComponentType(component.type);
    std::error_code code;
    if (component.folder) {
        std::string error;
        data.readable = FolderArchive::Walk(component.path, data.entries, error);
        return data;
    }
    if (layout != nullptr && layout->data == Data::Tree) {
        data.readable = ReadTreeEntries(component.path, 0, fs::file_size(component.path, code), data);
        return data;
    }
    data.readable = ReadText(component.path, data.bytes);
    return data;
}

std::vector<std::string> ComponentWarnings(const ComponentData& component, size_t index)
{
    std::vector<std::string> warnings;
    const std::string type = std::to_string(component.type);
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
    if (layout == nullptr || !component.readable) {
        return warnings;
    }
    const std::string name = "component " + std::to_string(index) + " (type " + type + "): " + component.what;
    if (layout->data == Data::Image) {
        const std::string& bytes = component.bytes;
        std::string refusal;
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
                warnings.push_back(name + " is " + other + ", not " + layout->installs + ": its bytes go to " +
                                   layout->imageGoesTo + " as they are");
            }
        }
        return warnings;
    }
    if (layout->data != Data::Tree) {
        return warnings;
    }
    if (component.entries.empty()) {
        warnings.push_back(name + " holds nothing, and type " + type + " installs " + layout->installs +
                           ": the device is left with nothing in its place");
        return warnings;
    }
    const std::string contents = component.what.compare(0, 11, "the folder ") == 0 ? "the folder's contents"
                                                                                   : "its contents";
    if (layout->mustHold != nullptr && !Holds(component, layout->mustHold)) {
        const std::string first = FirstEntry(component);
        warnings.push_back(name + " holds no " + layout->mustHold + ": type " + type + " unpacks " + contents +
                           " into " + layout->Destination() +
                           (first.empty() ? std::string() : ", so its " + first + " installs as " +
                                                                layout->Destination() + first) +
                           "; give the folder that holds " + layout->mustHold + " (see ov1pack create --help)");
    }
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
            for (size_t j = 0; j < i; ++j) {
                if (components[j].type == components[i].type) {
                    warnings.push_back("components " + std::to_string(j) + " and " + std::to_string(i) +
                                       " are both of type " + std::to_string(components[i].type) + " (" +
                                       layout->installs + "): the second removes what the first installed");
                    break;
                }
            }
        }
        if (components[i].type != kCoProcessorType) {
            continue;
        }
        for (size_t j = i + 1; j < components.size(); ++j) {
            const int32_t later = components[j].type;
            // The application's installer makes temp/ anew, the custom install removes it after its
            // script, and the IPL's clean-up deletes it first.
            if (later == 4 || later == 8 || later == 15) {
                warnings.push_back("component " + std::to_string(j) + " (type " + std::to_string(later) +
                                   ") removes the temp folder, and with it " + kCoProcessorImage +
                                   " that component " + std::to_string(i) +
                                   " (type 17) leaves for the K38 driver: put the co-processor component after it");
            }
        }
    }
    return warnings;
}

}  // namespace Ov1Pack
