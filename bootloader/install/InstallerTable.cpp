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

template <typename Installer>
std::unique_ptr<ComponentInstallerBase> Make()
{
    return std::make_unique<Installer>();
}

struct TableEntry {
    int type;
    std::unique_ptr<ComponentInstallerBase> (*make)();
    bool cleanUpBeforeIpl;
};

// ---- The installer table ---------------------------------------------------------------------
// Type 10 and types not listed are unknown.
const TableEntry kInstallers[] = {
    {1, Make<BeginInstaller>, false},
    {2, Make<BootStrapInstaller>, false},
    {3, Make<OSInstaller>, false},
    {4, Make<AppInstaller>, false},
    {5, Make<ConfigurationInstaller>, false},
    {6, Make<BluetoothInstaller>, false},
    {7, Make<PicInstaller>, false},
    {8, Make<IplInstaller>, true},
    {9, Make<TouchInstaller>, false},
    {11, Make<MapsEngineInstaller>, false},
    {12, Make<EndInstaller>, false},
    {15, Make<CustomInstaller>, false},
    {17, Make<K38Installer>, false},
};

// Types that packages carry but this device does not install.
const int kPassedOver[] = {13, 14, 16};
// -----------------------------------------------------------------------------------------------

}  // namespace

bool IsPassedOver(int type)
{
    return std::find(std::begin(kPassedOver), std::end(kPassedOver), type) != std::end(kPassedOver);
}

InstallerChoice ChooseInstaller(int type)
{
    InstallerChoice choice;
    if (IsPassedOver(type)) {
        choice.kind = InstallerChoice::Kind::PassOver;
        return choice;
    }
    for (const TableEntry& entry : kInstallers) {
        if (entry.type == type) {
            choice.kind = InstallerChoice::Kind::Install;
            choice.installer = entry.make();
            choice.cleanUpBeforeIpl = entry.cleanUpBeforeIpl;
            return choice;
        }
    }
    return choice;
}

}  // namespace Boot
