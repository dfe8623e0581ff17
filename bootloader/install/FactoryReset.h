#pragma once
// The factory reset's work on the flash: the non-volatile data folder removed, and the
// operating-system, application, configuration and map areas checked against the
// "PackageManifest.pbuff" each of them carries: files the manifest does not list are deleted,
// every listed file must match its MD5 digest.

#include "bootloader/install/FactoryResetView.h"

#include <string>
#include <vector>

namespace Boot {
namespace FactoryReset {

// One area: the text shown while it is checked, the folder of its manifest, the folder whose
// files are compared with the manifest, and the prefix taken off every found path and put before
// every listed one (device paths).
struct Area {
    const char* statusText;
    std::string manifestFolder;
    std::string scanRoot;
    std::string prefix;
};
// The four areas in the order they are checked; none when the base folder is empty or relative
// (it would point the deletions at the working folder).
std::vector<Area> Areas();

// Removes the non-volatile data folder; a link standing there is removed as the link, never
// followed.
void RemoveNonVolatileData();

// The whole reset: the non-volatile data first, then every area, whichever fails. True when every
// area passed; false, with nothing deleted, when there are no areas.
bool ResetAreas(FactoryResetView& view);

// Checks one area (device paths): deletes the files under the scan root that the manifest in the
// manifest folder does not list, then compares the digests of the listed files (prefix + listed
// path). True when the manifest was read and every file matched; nothing is deleted or shown
// when the manifest cannot be read.
bool CheckArea(const std::string& manifestFolder, const std::string& scanRoot, const std::string& prefix,
               FactoryResetView& view);

// One entry of an area's manifest: a path below the area's prefix and the raw MD5 digest.
struct ManifestItem {
    std::string path;
    std::string md5;
};
// Reads a serialised package manifest; false when the file is missing, is no regular file (a
// named pipe is not waited on) or does not parse.
bool ReadManifest(const std::string& path, std::vector<ManifestItem>& items);

}  // namespace FactoryReset
}  // namespace Boot
