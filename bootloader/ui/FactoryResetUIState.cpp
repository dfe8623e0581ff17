#include "bootloader/ui/FactoryResetUIState.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/OpenSslHandles.h"
#include "CoreSystem/Utilities.h"
#include "bootloader/ui/PictureIds.h"
#include "bootloader/ui/UIManager.h"
#include "platform/DeviceFiles.h"
#include "platform/Devices.h"

#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace Boot {

namespace {

const char kManifestName[] = "PackageManifest.pbuff";
constexpr size_t kDigestBlock = 32768;
constexpr size_t kDigestSize = 16;

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// A listed path is put after the prefix as it stands (an absolute one too, so it stays below
// the prefix); a ".." step would lead out of the area, and an empty path names no file.
bool IsInsideArea(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    for (const std::string& piece : CoreSystem::Utilities::Split(path, '/', true)) {
        if (piece == "..") {
            return false;
        }
    }
    return true;
}

// A real folder at the device path, not a link to one.
bool IsPlainDirectory(const std::string& devicePath)
{
    struct stat info;
    return Platform::DeviceFiles::Lstat(CoreSystem::Utilities::WithoutTrailingSlashes(devicePath), info) == 0 &&
           S_ISDIR(info.st_mode);
}

std::string Resolved(const std::string& devicePath)
{
    return Platform::DeviceFiles::ResolvedHostPath(CoreSystem::Utilities::WithoutTrailingSlashes(devicePath));
}

// MD5 of a file's contents, read in fixed blocks until a read comes back short; a file that
// cannot be opened hashes as empty content. False, with no digest, for anything that opens but
// is no regular file (it is opened without waiting, so a named pipe cannot hold the reset).
bool FileDigest(const std::string& devicePath, std::string& digest)
{
    digest.clear();
    CoreSystem::DigestHandle context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        return true;
    }
    bool notRegular = false;
    const CoreSystem::DescriptorHandle file =
        CoreSystem::OpenRegularFile(devicePath, CoreSystem::LinkAtPath::Follow, nullptr, &notRegular);
    if (notRegular) {
        return false;
    }
    if (file) {
        std::unique_ptr<unsigned char[]> block(new unsigned char[kDigestBlock]);
        size_t filled;
        do {
            filled = Platform::ReadAll(file.get(), block.get(), kDigestBlock);
            EVP_DigestUpdate(context.get(), block.get(), filled);
        } while (filled == kDigestBlock);
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), bytes, &length) == 1) {
        digest.assign(reinterpret_cast<const char*>(bytes), length);
    }
    return true;
}

}  // namespace

int FactoryResetUIState::Run()
{
    if (!started_) {
        return 1;
    }
    manager_->SetStatusCode(ResetAreas() ? 1 : 501);
    started_ = false;
    return 0;
}

bool FactoryResetUIState::ResetAreas()
{
    std::string none;
    const std::string base = CoreSystem::Utilities::GetAutoloadPath(none);
    if (!IsAbsolute(base)) {
        // An unset-looking or relative base would point the deletions at the working folder.
        return false;
    }

    // The non-volatile data: a link standing there is removed as the link, never followed.
    const std::string nvdata = CoreSystem::Utilities::WithoutTrailingSlashes(
        CoreSystem::Utilities::GetNVDataPath(none));
    struct stat info;
    if (Platform::DeviceFiles::Lstat(nvdata, info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            CoreSystem::Utilities::RemoveFile(nvdata);
        } else {
            CoreSystem::Utilities::RemoveRecursive(nvdata);
        }
    }

    std::string config = "config0/";
    const std::string os = CoreSystem::Utilities::GetOSPath(none);
    const std::string app = CoreSystem::Utilities::GetAppPath(none);
    const std::string configuration = CoreSystem::Utilities::GetConfigPath(config);
    const std::string map = CoreSystem::Utilities::GetMapPath(none);
    std::string engine = "MapsEngine";
    const std::string mapEngine = CoreSystem::Utilities::GetMapPath(engine);

    bool passed = true;
    statusText_ = "Resetting OS...";
    passed = CheckArea(os, os, os) && passed;
    statusText_ = "Resetting App...";
    passed = CheckArea(app, app, app) && passed;
    statusText_ = "Resetting Config...";
    passed = CheckArea(configuration, configuration, configuration) && passed;
    statusText_ = "Resetting Map...";
    passed = CheckArea(map, mapEngine, base) && passed;
    return passed;
}

bool FactoryResetUIState::CheckArea(const std::string& manifestFolder, const std::string& scanRoot,
                                    const std::string& prefix)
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
    for (const std::string& path : CoreSystem::Utilities::GetFilesRecursive(scanRoot, false)) {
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
    bool rendered = false;
    for (int64_t i = 0; i < count; ++i) {
        const int percent = static_cast<int>((100 * i) / count);
        if (!rendered || percent != percent_) {
            percent_ = percent;
            rendered = true;
            Render();
        }
        const ManifestItem& item = items[static_cast<size_t>(i)];
        std::string digest;
        if (!IsInsideArea(item.path) || item.md5.size() < kDigestSize || !FileDigest(prefix + item.path, digest) ||
            digest.size() < kDigestSize || digest.compare(0, kDigestSize, item.md5, 0, kDigestSize) != 0) {
            matched = false;
            break;
        }
    }
    percent_ = 100;
    Render();
    return matched;
}

void FactoryResetUIState::DeleteUnlisted(const std::string& scanRoot, const std::string& prefix,
                                         const std::string& relative)
{
    if (relative.empty() || relative[0] == '/' || !IsInsideArea(relative)) {
        return;
    }
    // Everything from the prefix down to the file's own folder must be a real folder, or the
    // file may lie anywhere.
    if (!IsPlainDirectory(prefix) || !IsPlainDirectory(scanRoot)) {
        return;
    }
    const std::vector<std::string> pieces = CoreSystem::Utilities::Split(relative, '/', false);
    if (pieces.empty()) {
        return;
    }
    std::string folder = CoreSystem::Utilities::WithoutTrailingSlashes(prefix);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        folder += "/" + pieces[i];
        if (!IsPlainDirectory(folder)) {
            return;
        }
    }
    const std::string root = Resolved(scanRoot);
    const std::string parent = Resolved(folder);
    if (root.empty() || parent.empty() || (parent != root && parent.compare(0, root.size() + 1, root + "/") != 0)) {
        return;
    }

    const std::string path = prefix + relative;
    struct stat info;
    if (Platform::DeviceFiles::Lstat(path, info) != 0 || S_ISDIR(info.st_mode)) {
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        // The link itself goes; what it points at stays.
        CoreSystem::Utilities::RemoveFile(path);
        return;
    }
    if (!CoreSystem::Utilities::RemoveFile(path)) {
        CoreSystem::Utilities::RemoveRecursive(path);
    }
}

UIState* FactoryResetUIState::OnEvent(int button)
{
    if (button == 2 && !started_) {
        started_ = true;
        return this;
    }
    return nullptr;
}

void FactoryResetUIState::Draw()
{
    DrawStill();
    DrawChanging();
}

std::string FactoryResetUIState::StillKey() const
{
    return started_ ? "started" : "question";
}

void FactoryResetUIState::DrawStill()
{
    if (!started_) {
        TextSettings(36);
        DrawText(width_ / 2, (2 * height_) / 3, "Begin Factory Reset?");
        DrawIcon(PictureId::kRedCross, 1);
        DrawIcon(PictureId::kGreenPlay, 2);
        return;
    }
    DrawImage(PictureId::kProgressFrame, width_ / 2 - 217, height_ / 2 - 32);
}

void FactoryResetUIState::DrawChanging()
{
    if (!started_) {
        return;
    }
    TextSettings(36);
    DrawText(width_ / 2, (2 * height_) / 3, statusText_);
    DrawProgressBar(percent_);
}

}  // namespace Boot
