// The installer of each component type. This table is the one place that knows them: an
// installer built later is added to kInstallers, and its type then installs; until then the type
// counts as unknown (status 307) and nothing pretends to install it.

#include "bootloader/install/InstallerTable.h"

#include "bootloader/install/AppInstaller.h"
#include "bootloader/install/BeginInstaller.h"
#include "bootloader/install/BluetoothInstaller.h"
#include "bootloader/install/BootStrapInstaller.h"
#include "bootloader/install/ConfigurationInstaller.h"
#include "bootloader/install/CustomInstaller.h"
#include "bootloader/install/EndInstaller.h"
#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/IplInstaller.h"
#include "bootloader/install/K38Installer.h"
#include "bootloader/install/MapsEngineInstaller.h"
#include "bootloader/install/OSInstaller.h"
#include "bootloader/install/PicInstaller.h"
#include "bootloader/install/TouchInstaller.h"

#include <algorithm>
#include <iterator>

namespace Boot {

namespace {

// The factory stored in each table entry. Being a plain function pointer lets the table stay a
// constant array, and each call builds a new installer, so every component gets its own instance.
template <typename Installer>
std::unique_ptr<ComponentInstallerBase> Make()
{
    return std::make_unique<Installer>();
}

// One row of the table: the factory, whether InstallerManager::CleanUpBeforeIpl runs before the
// installer (set only in type 8's row), and the layout that package tools read.
struct TableEntry {
    std::unique_ptr<ComponentInstallerBase> (*make)();
    bool cleanUpBeforeIpl;
    ComponentLayout layout;
};

using Data = ComponentLayout::Data;
using CoreSystem::Utilities;

// ---- The installer table ---------------------------------------------------------------------
// Type 10 and types not listed are unknown. Each type's layout says what its installer does with
// the component's data (the installer's own file holds the steps).
const TableEntry kInstallers[] = {
    {Make<BeginInstaller>, false,
     {1, "pre-install check: the install stops unless the base folder exists", Data::None, nullptr, nullptr,
      nullptr, nullptr, false, {}, nullptr}},
    {Make<BootStrapInstaller>, false,
     {2, "the bootstrap boot image", Data::Image, nullptr, "the boot flash, through /dev/iplctl", nullptr, nullptr,
      false, {}, nullptr}},
    {Make<OSInstaller>, false,
     {3, "operating-system files; removes the os folder first", Data::Tree, Utilities::GetOSPath, nullptr, nullptr,
      "os/", true,
      {{"os/", false}, {"install.sh", false}, {"sync", false}, {"nvdata/*.manifest.json", false}}, nullptr}},
    {Make<AppInstaller>, false,
     {4, "application files; removes the app folder first", Data::Tree, Utilities::GetAutoloadPath, nullptr, "app/",
      nullptr, true, {{"app/", false}, {"script/", true}, {"temp/", true}}, nullptr}},
    {Make<ConfigurationInstaller>, false,
     {5, "configuration files; removes the config folder first", Data::Tree, Utilities::GetAutoloadPath, nullptr,
      "config/", nullptr, true, {{"config/", false}}, nullptr}},
    {Make<BluetoothInstaller>, false,
     {6, "Bluetooth module firmware, a DFU file (the version word is its build number)", Data::Image, nullptr,
      "the Bluetooth module, over its serial line", nullptr, nullptr, false, {}, nullptr}},
    {Make<PicInstaller>, false,
     {7, "PIC microcontroller firmware, an Intel HEX text", Data::Image, nullptr, "the PIC, over SPI", nullptr,
      nullptr, false, {}, nullptr}},
    {Make<IplInstaller>, true,
     {8, "the IPL boot image; first deletes nvdata/, root/, script/, temp/ and the installed-state file",
      Data::Image, nullptr, "the boot flash, through /dev/iplctl", nullptr, nullptr, false,
      {{"nvdata/", false},
       {"root/", false},
       {"script/", false},
       {"temp/", false},
       {"ProductionTest", false},
       {"DvTest", false},
       {"installed.ov1", false}},
      nullptr}},
    {Make<TouchInstaller>, false,
     {9, "touch-controller tuning data or firmware", Data::Image, nullptr, "the touch controller, through its driver",
      nullptr, nullptr, false, {}, nullptr}},
    {Make<MapsEngineInstaller>, false,
     {11, "the maps engine; removes map/MapsEngine first (the map data stays)", Data::Tree,
      Utilities::GetAutoloadPath, nullptr, "map/MapsEngine/", nullptr, true, {{"map/MapsEngine/", false}}, nullptr}},
    {Make<EndInstaller>, false,
     {12, "post-install step: installs nothing", Data::None, nullptr, nullptr, nullptr, nullptr, false, {}, nullptr}},
    {Make<CustomInstaller>, false,
     {15, "a custom install: unpacked into the temp folder, its install.sh run there, the folder removed",
      Data::Tree, Utilities::GetTempPath, nullptr, "install.sh", nullptr, true, {{"temp/", true}}, nullptr}},
    {Make<K38Installer>, false,
     {17, "K38 co-processor firmware, left for the K38 driver", Data::Image, nullptr,
      "the file /fs/etfs/temp/k38BinaryFile", nullptr, nullptr, false, {}, "temp/k38BinaryFile"}},
};

// Types that packages carry but this device does not install.
const int kPassedOver[] = {13, 14, 16};
// -----------------------------------------------------------------------------------------------

}  // namespace

// A linear search of kPassedOver. For example, 14 gives true, while 10 gives false: 10 is unknown
// rather than passed over.
bool IsPassedOver(int type)
{
    return std::find(std::begin(kPassedOver), std::end(kPassedOver), type) != std::end(kPassedOver);
}

// Only tree layouts set a folder builder. Calling it with an empty name yields the folder itself,
// and the image and none kinds give an empty string.
std::string ComponentLayout::Destination() const
{
    return destination != nullptr ? InstallFolders::Path(destination, "") : std::string();
}

// The removal path is made a device path below the base folder first. It then matches in one of
// three ways: a pattern with '*', a folder ending in '/', or a single file.
bool ComponentLayout::Removes(const Removal& removal, const std::string& devicePath)
{
    const std::string path = InstallFolders::Base(removal.path);
    const std::string::size_type star = path.find('*');
    if (star != std::string::npos) {
        // The files of one folder whose names end as the pattern says.
        const std::string folder = path.substr(0, star);
        const std::string ending = path.substr(star + 1);
        return devicePath.size() >= folder.size() + ending.size() && devicePath.compare(0, folder.size(), folder) == 0 &&
               devicePath.find('/', folder.size()) == std::string::npos &&
               devicePath.compare(devicePath.size() - ending.size(), ending.size(), ending) == 0;
    }
    // A folder takes every path that starts with it, trailing slash included, and the bare folder
    // name too. So "app/" takes "app/x" and "app" under the base folder but not "apps".
    if (path.back() == '/') {
        return devicePath.compare(0, path.size(), path) == 0 || devicePath == path.substr(0, path.size() - 1);
    }
    // No pattern and no trailing slash: only that exact file.
    return devicePath == path;
}

// The passed-over list is checked before the table, so a type in both lists still gives null. The
// pointer refers to a static table entry and stays valid for the whole run.
const ComponentLayout* DescribeComponentType(int type)
{
    if (IsPassedOver(type)) {
        return nullptr;
    }
    for (const TableEntry& entry : kInstallers) {
        if (entry.layout.type == type) {
            return &entry.layout;
        }
    }
    return nullptr;
}

// Sorted by type, so the ascending order holds whatever order the rows of kInstallers take.
std::vector<const ComponentLayout*> InstalledComponentTypes()
{
    std::vector<const ComponentLayout*> layouts;
    for (const TableEntry& entry : kInstallers) {
        if (!IsPassedOver(entry.layout.type)) {
            layouts.push_back(&entry.layout);
        }
    }
    std::sort(layouts.begin(), layouts.end(),
              [](const ComponentLayout* a, const ComponentLayout* b) { return a->type < b->type; });
    return layouts;
}

// The default choice is Kind::Unknown with no installer. It is what comes back for type 10 and for
// any type found in neither list, and the caller stops the install with kInstallUnknownType.
InstallerChoice ChooseInstaller(int type)
{
    InstallerChoice choice;
    if (IsPassedOver(type)) {
        choice.kind = InstallerChoice::Kind::PassOver;
        return choice;
    }
    for (const TableEntry& entry : kInstallers) {
        if (entry.layout.type == type) {
            choice.kind = InstallerChoice::Kind::Install;
            // Each call builds a fresh installer, and the caller owns it through the unique_ptr.
            choice.installer = entry.make();
            choice.cleanUpBeforeIpl = entry.cleanUpBeforeIpl;
            return choice;
        }
    }
    return choice;
}

}  // namespace Boot
