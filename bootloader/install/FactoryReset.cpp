#include "bootloader/install/FactoryReset.h"

#include "bootloader/install/FactoryResetFiles.h"
#include "bootloader/install/InstallFolders.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace Boot {
namespace FactoryReset {

namespace {

const char kManifestName[] = "PackageManifest.pbuff";
constexpr size_t kDigestSize = 16;

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// The percent of the area's files checked, shown only when its whole number changes.
class PercentShown {
public:
    explicit PercentShown(FactoryResetView& view) : view_(view) {}
    void Show(int percent)
    {
        if (!shown_ || percent != last_) {
            last_ = percent;
            shown_ = true;
            view_.ShowPercent(percent);
        }
    }

private:
    FactoryResetView& view_;
    bool shown_ = false;
    int last_ = 0;
};

}  // namespace

std::vector<Area> Areas()
{
    const std::string base = InstallFolders::Base();
    if (!IsAbsolute(base)) {
        return {};
    }
    const std::string os = InstallFolders::OS();
    const std::string app = InstallFolders::App();
    const std::string configuration = InstallFolders::Config("config0/");
    // The map manifest lists paths from the base folder; only its MapsEngine tree is searched.
    return {
        {"Resetting OS...", os, os, os},
        {"Resetting App...", app, app, app},
        {"Resetting Config...", configuration, configuration, configuration},
        {"Resetting Map...", InstallFolders::Map(), InstallFolders::Map("MapsEngine"), base},
    };
}

void RemoveNonVolatileData()
{
    const std::string nvdata = CoreSystem::Utilities::WithoutTrailingSlashes(InstallFolders::NVData());
    struct stat info;
    if (Platform::DeviceFiles::Lstat(nvdata, info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            CoreSystem::Utilities::RemoveFile(nvdata);
        } else {
            CoreSystem::Utilities::RemoveRecursive(nvdata);
        }
    }
}

bool ResetAreas(FactoryResetView& view)
{
    const std::vector<Area> areas = Areas();
    if (areas.empty()) {
        return false;
    }
    RemoveNonVolatileData();
    bool passed = true;
    for (const Area& area : areas) {
        view.AreaStarted(area.statusText);
        passed = CheckArea(area.manifestFolder, area.scanRoot, area.prefix, view) && passed;
    }
    return passed;
}

bool CheckArea(const std::string& manifestFolder, const std::string& scanRoot, const std::string& prefix,
               FactoryResetView& view)
{
    std::vector<ManifestItem> items;
    if (!ReadManifest(manifestFolder + kManifestName, items)) {
        return false;
    }
    if (!IsAbsolute(scanRoot) || !IsAbsolute(prefix)) {
        return false;
    }

    std::vector<std::string> listed;
    listed.reserve(items.size());
    for (const ManifestItem& item : items) {
        listed.push_back(item.path);
    }
    std::sort(listed.begin(), listed.end());

    std::vector<std::string> found;
    // Links to folders are not entered: a link to one of the area's own folders would otherwise
    // hand the walk that folder's files under the link's name, which are then not deleted.
    for (const std::string& path : CoreSystem::Utilities::GetFilesRecursive(scanRoot)) {
        // Every walked path begins with the prefix; one that does not is not ours to delete.
        if (path.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(path.substr(prefix.size()));
        }
    }
    std::sort(found.begin(), found.end());

    std::vector<std::string> unlisted;
    std::set_difference(found.begin(), found.end(), listed.begin(), listed.end(), std::back_inserter(unlisted));
    for (const std::string& relative : unlisted) {
        if (relative != kManifestName) {
            DeleteUnlisted(scanRoot, prefix, relative);
        }
    }

    bool matched = true;
    const int64_t count = static_cast<int64_t>(items.size());
    PercentShown percent(view);
    for (int64_t i = 0; i < count; ++i) {
        percent.Show(static_cast<int>((100 * i) / count));
        const ManifestItem& item = items[static_cast<size_t>(i)];
        std::string digest;
        if (!IsInsideArea(item.path) || item.md5.size() < kDigestSize || !FileDigest(prefix + item.path, digest) ||
            digest.size() < kDigestSize || digest.compare(0, kDigestSize, item.md5, 0, kDigestSize) != 0) {
            matched = false;
            break;
        }
    }
    view.ShowPercent(100);
    return matched;
}

}  // namespace FactoryReset
}  // namespace Boot
