/*
 * Guards and rebuilds the host folder that serves as a simulated device root. CheckMayBeMadeAfresh
 * refuses a link, a non-folder, or a non-empty folder with no sign that a run of the script made
 * it. CheckHoldsNone refuses when a package to install, or the repository, lies inside the root.
 * Both checks throw Refusal, while MakeAfresh returns an error text that is empty on success.
 * MakeAfresh deletes everything in the folder without checking anything, so the two checks are
 * what decide whether it may run. Holds compares resolved paths, so a link cannot hide that one
 * path lies inside another.
 */
#include "tools/run-device/DeviceRoot.h"

#include "tools/run-device/HostPaths.h"
#include "tools/run-device/Refusal.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace RunDevice {

namespace fs = std::filesystem;

namespace {

bool IsFile(const fs::path& path)
{
    // The error_code form turns a missing or unreadable path into false rather than an exception.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Earlier versions of the host run left no marker, but always their person's two input scripts
// beside the factory data.
bool MadeByAnEarlierRun(const fs::path& root)
{
    // All three must be regular files; a folder holding only some of them counts as foreign.
    return IsFile(root / ".host/person.txt") && IsFile(root / ".host/person-idle.txt") &&
           IsFile(root / ".host/factory-data.txt");
}

}  // namespace

void DeviceRoot::CheckMayBeMadeAfresh() const
{
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a folder is refused rather than
    // followed.
    const fs::file_status link = fs::symlink_status(path_, error);
    if (fs::is_symlink(link)) {
        throw Refusal("the device root " + path_ + " is a symbolic link; give the folder itself");
    }
    if (!fs::exists(link)) {
        return;
    }
    if (!fs::is_directory(link)) {
        throw Refusal("the device root " + path_ + " is not a folder");
    }
    // Read and search rights are needed to look inside the folder for the marker and to test
    // whether it is empty.
    if (access(path_.c_str(), R_OK | X_OK) != 0) {
        throw Refusal("cannot read the device root " + path_);
    }
    const fs::path root(path_);
    // Either sign means the script made the folder, so its contents may be deleted.
    if (IsFile(root / ".host" / kMarker) || MadeByAnEarlierRun(root)) {
        return;
    }
    // An error while testing for emptiness refuses too, just as a folder holding files does.
    if (!fs::is_empty(root, error) || error) {
        throw Refusal("the device root " + path_ + " holds files and is no device root this script made (none has .host/" +
                      kMarker + "); it is made afresh, so give a new or empty folder");
    }
}

void DeviceRoot::CheckHoldsNone(const RunOptions& options, const std::string& repo) const
{
    for (const std::string& package : options.packages) {
        // The package path is resolved first, so a package reached through a link into the root is
        // still caught; the wording below depends on whether a link was involved.
        const std::string real = HostPaths::Real(package);
        if (!Holds(HostPaths::Folder(real))) {
            continue;
        }
        if (real == package) {
            throw Refusal("the package " + package + " lies inside the device root " + path_ + ", which is made afresh");
        }
        throw Refusal("the package " + package + " is a link to " + real + ", which lies inside the device root " +
                      path_ + ", which is made afresh");
    }
    if (Holds(repo)) {
        throw Refusal("the device root " + path_ + " holds this repository");
    }
}

bool DeviceRoot::Holds(const std::string& folder) const
{
    // An empty resolved path on either side, or a root that is not a folder, means the root holds
    // nothing.
    std::string realRoot = HostPaths::Real(path_);
    const std::string real = HostPaths::Real(folder);
    std::error_code error;
    if (realRoot.empty() || real.empty() || !fs::is_directory(realRoot, error)) {
        return false;
    }
    // For the root "/" the prefix below becomes "/", which every resolved path starts with.
    if (realRoot == "/") {
        realRoot.clear();
    }
    // The trailing slashes keep a sibling from matching: with the root at /a/dev, "/a/device/"
    // does not start with "/a/dev/", so it is not held, while "/a/dev/x/" is.
    return (real + "/").rfind(realRoot + "/", 0) == 0;
}

std::string DeviceRoot::MakeAfresh() const
{
    std::error_code error;
    // A failure here is not reported on its own; it shows up as the listing failing below.
    fs::create_directories(path_, error);
    std::vector<fs::path> held;
    // The entries are listed first and removed afterwards, so deleting does not disturb the
    // directory iteration.
    for (fs::directory_iterator entry(path_, error), end; !error && entry != end; entry.increment(error)) {
        held.push_back(entry->path());
    }
    if (error) {
        return "cannot list the device root " + path_ + ": " + error.message();
    }
    // The loop stops at the first entry that cannot be deleted; those removed before it stay
    // removed.
    for (const fs::path& path : held) {
        fs::remove_all(path, error);
        if (error) {
            return "cannot delete " + path.string() + ": " + error.message();
        }
    }
    // This is the marker CheckMayBeMadeAfresh looks for on the next run.
    const fs::path marker = fs::path(path_) / ".host" / kMarker;
    fs::create_directories(marker.parent_path(), error);
    std::ofstream out(marker);
    out << "A simulated device root made by scripts/run.sh, which makes it afresh on its next run.\n";
    out.close();
    // error covers the folder creation, and the stream's state covers opening and writing the
    // file; close comes first so that a failed flush also shows.
    if (error || !out) {
        return "cannot make " + marker.string() + ": " + (error ? error.message() : std::string("write failed"));
    }
    return std::string();
}

}  // namespace RunDevice
