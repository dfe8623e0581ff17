#include "tools/ov1pack/ComponentRules.h"

#include "tools/ov1pack/CommandLine.h"

#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/InstallerTable.h"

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

// Whether the folder holds the entry: a folder when it ends in "/", else a file.
bool Holds(const std::string& folder, const std::string& entry)
{
    std::error_code code;
    if (entry.back() == '/') {
        return fs::is_directory(fs::path(folder) / entry.substr(0, entry.size() - 1), code);
    }
    return fs::is_regular_file(fs::path(folder) / entry, code);
}

// The first of the folder's own entries in name order ("bin/" for a folder), or empty.
std::string FirstEntry(const std::string& folder)
{
    std::string first;
    bool firstIsFolder = false;
    std::error_code code;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        const std::string name = it->path().filename().string();
        if (first.empty() || name < first) {
            first = name;
            firstIsFolder = it->is_directory(code);
        }
    }
    return first.empty() || !firstIsFolder ? first : first + "/";
}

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
    std::error_code code;
    // A file that is not there is the writer's to report, with why.
    if (layout->data == Data::Tree && !component.folder && fs::is_regular_file(component.path, code) &&
        !StartsAsGzip(component.path)) {
        throw UsageError{type + " takes a folder (--folder DIR), which ov1pack packs as tar.gz; " + component.path +
                         " is no gzip-compressed tar file, and the device would stop with \"Corrupted TAR File\""};
    }
}

std::vector<std::string> ComponentWarnings(const ComponentSource& component, size_t index)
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
    if (layout == nullptr || layout->data != Data::Tree || !component.folder) {
        return warnings;
    }
    const std::string name = "component " + std::to_string(index) + " (type " + type + "): the folder " +
                             component.path;
    if (layout->mustHold != nullptr && !Holds(component.path, layout->mustHold)) {
        const std::string first = FirstEntry(component.path);
        warnings.push_back(name + " holds no " + layout->mustHold + ": type " + type + " unpacks the folder's " +
                           "contents into " + layout->Destination() +
                           (first.empty() ? std::string() : ", so its " + first + " installs as " +
                                                                layout->Destination() + first) +
                           "; give the folder that holds " + layout->mustHold + " (see ov1pack create --help)");
    }
    if (layout->mustNotHold != nullptr && Holds(component.path, layout->mustNotHold)) {
        warnings.push_back(name + " holds " + layout->mustNotHold + ": type " + type + " unpacks the folder's " +
                           "contents into " + layout->Destination() + ", so this installs as " + layout->Destination() +
                           layout->mustNotHold + "...; give the " + layout->mustNotHold + " folder itself " +
                           "(see ov1pack create --help)");
    }
    return warnings;
}

}  // namespace Ov1Pack
