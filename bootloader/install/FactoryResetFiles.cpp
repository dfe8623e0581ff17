/*
 * Holds the factory reset's path check, MD5 digest and guarded deletion. DeleteUnlisted checks
 * each folder from the prefix down to the file with lstat, then compares the resolved host paths
 * of the scan root and the file's folder, so a link cannot steer a deletion outside the area.
 */
#include "bootloader/install/FactoryResetFiles.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/OpenSslHandles.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/Devices.h"

#include <openssl/evp.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace Boot {
namespace FactoryReset {

namespace {

// Read size for FileDigest; a shorter read ends its loop.
constexpr size_t kDigestBlock = 32768;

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

}  // namespace

bool IsInsideArea(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    for (const std::string& piece : CoreSystem::Utilities::Split(path, '/', true)) {
        // Only a whole ".." piece is refused: "maps/../../etc" fails, while a name such as "a..b"
        // passes.
        if (piece == "..") {
            return false;
        }
    }
    return true;
}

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
        // A 40000-byte file reads as 32768 then 7232 bytes, and the short second read ends the
        // loop.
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

void DeleteUnlisted(const std::string& scanRoot, const std::string& prefix, const std::string& relative)
{
    // Absolute relatives and ones holding ".." are refused before any file-system call.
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
    // With prefix "/fs/a/" and relative "x/y/f", this checks "/fs/a/x" then "/fs/a/x/y"; the last
    // piece is the file itself and is not checked here.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        folder += "/" + pieces[i];
        if (!IsPlainDirectory(folder)) {
            return;
        }
    }
    const std::string root = Resolved(scanRoot);
    const std::string parent = Resolved(folder);
    // The folder must resolve to the scan root or below it; matching against root + "/" keeps
    // "/fs/map2" from passing for the root "/fs/map".
    if (root.empty() || parent.empty() || (parent != root && parent.compare(0, root.size() + 1, root + "/") != 0)) {
        return;
    }

    const std::string path = prefix + relative;
    struct stat info;
    // lstat sees a link as a link rather than its target; folders are never deleted here.
    if (Platform::DeviceFiles::Lstat(path, info) != 0 || S_ISDIR(info.st_mode)) {
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        // The link itself goes; what it points at stays.
        CoreSystem::Utilities::RemoveFile(path);
        return;
    }
    // When removal as a file fails, the path is removed recursively.
    if (!CoreSystem::Utilities::RemoveFile(path)) {
        CoreSystem::Utilities::RemoveRecursive(path);
    }
}

}  // namespace FactoryReset
}  // namespace Boot
