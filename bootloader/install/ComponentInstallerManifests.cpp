// Component manifests: JSON files in the nvdata folder whose names contain ".manifest.json",
// listing installed files with their modes:
//
//   { "Files": [ { "DestPath": "config/app/settings.xml", "Permissions": "0644" }, ... ] }
//
// DestPath counts from the base folder (leading slashes are ignored); Permissions is octal text.
// Manifests come with install packages, so they are outside input: a DestPath may name only a
// file or folder below the base folder, reached from the device's "/" through real folders only
// and itself no link; the entry looked up is the entry whose mode is set.

#include "bootloader/install/ComponentInstallerBase.h"

#include "bootloader/install/InstallFolders.h"

#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceTree.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>

namespace Boot {

namespace {

const char kApplyFunction[] = "ComponentInstallerBase::ApplyManifestPermissions";

// Whether the DestPath, as text, may name a file or folder below the base folder; false with a
// reason when it may not.
bool DestPathUsable(const std::string& destPath, std::string& problem)
{
    problem.clear();
    // The file calls end a path at its first zero byte, so the path looked up would be a shorter
    // one than it seems, down to the base folder itself.
    if (destPath.find('\0') != std::string::npos) {
        problem = "holds a zero byte";
        return false;
    }
    bool names = false;
    for (const std::string& part : CoreSystem::Utilities::Split(destPath, '/', false)) {
        if (part == "..") {
            problem = "climbs out of the base folder";
            return false;
        }
        names = names || (!part.empty() && part != ".");
    }
    if (!names) {
        problem = "names no file below the base folder";
        return false;
    }
    return true;
}

// Why the entry a usable DestPath names may not have its mode set; empty for a file or folder.
std::string EntryProblem(const Platform::DeviceTree::Entry& entry)
{
    if (S_ISLNK(entry.info.st_mode)) {
        return "passes through a symbolic link";
    }
    if (!S_ISDIR(entry.info.st_mode) && !S_ISREG(entry.info.st_mode)) {
        return "is not a file or folder";
    }
    return std::string();
}

// The text of a member that is a string, "" when it is missing; false when it is something else.
bool TextMember(const Json::Value& item, const char* key, std::string& text)
{
    const Json::Value& member = item[key];
    if (member.isNull()) {
        text.clear();
        return true;
    }
    if (!member.isString()) {
        return false;
    }
    text = member.asString();
    return true;
}

}  // namespace

bool ComponentInstallerBase::FindManifests(std::vector<std::string>& manifests) const
{
    manifests.clear();
    if (!RealFolder(InstallFolders::NVData(), "Manifests")) {
        return false;
    }
    std::vector<std::string> names;
    CoreSystem::Utilities::ListDirectory(InstallFolders::NVData(), names, manifestSuffix_, true);
    for (const std::string& name : names) {
        manifests.push_back(InstallFolders::NVData(name));
    }
    return !manifests.empty();
}

void ComponentInstallerBase::RemoveManifests(InstallLog& log) const
{
    std::vector<std::string> manifests;
    if (!FindManifests(manifests)) {
        return;
    }
    for (const std::string& path : manifests) {
        if (!CoreSystem::Utilities::RemoveFile(path)) {
            log.WriteLine("Error removing " + path);
        }
    }
}

bool ComponentInstallerBase::LoadManifest(const std::string& path, Json::Value& value, InstallLog& log)
{
    // Read through the device file calls, then handed to the JSON reader as a stream.
    std::string text;
    if (!CoreSystem::Utilities::ReadWholeFile(path, text)) {
        return false;
    }
    std::istringstream file(text);
    try {
        file >> value;
    } catch (const std::exception& error) {
        log.WriteText(std::string("ComponentInstallerBase::") + "LoadManifest" + " - JSON ERROR: " + error.what() + "\n");
        return false;
    }
    return true;
}

bool ComponentInstallerBase::ApplyManifestPermissions(const std::vector<std::string>& manifests, InstallLog& log)
{
    bool applied = true;
    for (const std::string& manifest : manifests) {
        Json::Value value;
        if (!LoadManifest(manifest, value, log) || !value.isObject()) {
            continue;
        }
        const Json::Value& files = value["Files"];
        if (!files.isArray()) {
            continue;
        }
        for (const Json::Value& item : files) {
            std::string destPath;
            std::string permissions;
            if (!item.isObject() || !TextMember(item, "DestPath", destPath) ||
                !TextMember(item, "Permissions", permissions)) {
                continue;
            }
            std::string problem;
            if (!DestPathUsable(destPath, problem)) {
                // Shown up to a zero byte it may hold: the log is text.
                log.WriteText(std::string(kApplyFunction) + " - DestPath " + destPath.c_str() + " refused: " + problem +
                              "\n");
                continue;
            }
            std::string path = InstallFolders::Base(destPath);
            // Permissions only: a package never makes a file setuid, setgid or sticky, as its
            // archives' own modes never do; and a link at the path is left as it is. A mode that
            // did not reach a file that is there leaves a file the package did not ask for.
            mode_t mode = static_cast<mode_t>(std::strtol(permissions.c_str(), nullptr, 8)) & 0777;
            std::string refusal;
            const int result = Platform::DeviceTree::Visit(path, [&](const Platform::DeviceTree::Entry& entry) {
                refusal = EntryProblem(entry);
                return refusal.empty() ? Platform::DeviceTree::ChangeMode(entry, mode) : 0;
            });
            if (result != 0 && errno == ELOOP) {
                refusal = "passes through a symbolic link";
            }
            if (!refusal.empty()) {
                log.WriteText(std::string(kApplyFunction) + " - DestPath " + destPath.c_str() + " refused: " + refusal +
                              "\n");
                continue;
            }
            if (result != 0) {
                // Nothing there (or a file on the way) is passed over quietly, as a mode change
                // of a missing file would be.
                if (errno != ENOENT && errno != ENOTDIR) {
                    log.WriteText(std::string(kApplyFunction) + " - chmod of " + path + " failed: " +
                                  std::strerror(errno) + "\n");
                    applied = false;
                }
                continue;
            }
            CoreSystem::Utilities::SyncFile(path.c_str());
        }
    }
    return applied;
}

}  // namespace Boot
