/*
 * Plays fdisk, mount and mkqnx6fs against one eMMC state kept here behind a mutex. fdisk edits the
 * slot-to-type partition table, and "mount -e" turns that table into device nodes. mkqnx6fs marks
 * a partition type as freshly formatted, and the next qnx6 mount of that type empties its folder
 * in the device root. Install resets the state and registers the handlers. SetFailing makes a
 * named tool refuse, and Partitions and FileSystemsMade let callers read the outcome.
 */
#include "platform/simulation/FlashPrograms.h"

#include "platform/DeviceRoot.h"
#include "platform/DeviceFiles.h"
#include "platform/Programs.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace Platform {

namespace {

constexpr const char* kDevice = "/dev/emmc0";
constexpr int kQnx6Type = 177;

struct Emmc {
    std::map<int, int> partitions;  // slot to type
    // Partition types whose file system was made anew and not mounted since.
    std::set<int> freshFileSystems;
    // Names of tools set to fail by SetFailing.
    std::set<std::string> failing;
    // Count of successful mkqnx6fs runs.
    int made = 0;
};

std::mutex emmcMutex;
Emmc emmc;

// Takes the mutex itself, so handlers call it before taking their own lock; std::mutex is not
// recursive.
bool Failing(const std::string& program)
{
    std::lock_guard<std::mutex> lock(emmcMutex);
    return emmc.failing.count(program) != 0;
}

// "-s3" or "-s 3": the value of a one-letter option; -1 when absent or not a number.
int Option(const std::vector<std::string>& argv, const std::string& option)
{
    // The first argument naming the option decides. A bare "-s" with nothing after it is passed
    // over, and "-sx" gives -1.
    for (size_t i = 0; i < argv.size(); ++i) {
        std::string value;
        if (argv[i] == option && i + 1 < argv.size()) {
            value = argv[i + 1];
        } else if (argv[i].size() > option.size() && argv[i].compare(0, option.size(), option) == 0) {
            value = argv[i].substr(option.size());
        } else {
            continue;
        }
        char* end = nullptr;
        long number = std::strtol(value.c_str(), &end, 10);
        return end != value.c_str() && *end == '\0' ? static_cast<int>(number) : -1;
    }
    return -1;
}

// "/dev/emmc0t177" gives 177; anything else -1.
int PartitionType(const std::string& node)
{
    // The type comes from the node's name, so two partitions of one type share a node.
    // "/dev/emmc0t" with no digits, or with trailing characters, gives -1.
    const std::string prefix = std::string(kDevice) + "t";
    const std::string path = NormalisePath(node);
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    std::string digits = path.substr(prefix.size());
    char* end = nullptr;
    long type = std::strtol(digits.c_str(), &end, 10);
    return !digits.empty() && *end == '\0' ? static_cast<int>(type) : -1;
}

int Fdisk(ProgramCall& call)
{
    const std::vector<std::string>& argv = call.argv;
    // Expects the device as the first argument and the verb as the second; slots run 1 to 4.
    if (Failing("fdisk") || argv.size() < 3 || NormalisePath(argv[1]) != kDevice) {
        return 1;
    }
    const int slot = Option(argv, "-s");
    if (slot < 1 || slot > 4) {
        return 1;
    }
    std::lock_guard<std::mutex> lock(emmcMutex);
    if (argv[2] == "delete") {
        // Deleting an empty slot fails.
        return emmc.partitions.erase(slot) != 0 ? 0 : 1;
    }
    if (argv[2] == "add") {
        const int type = Option(argv, "-t");
        // A slot already in use, or a missing or non-positive -t, fails; -p is not read.
        if (type <= 0 || emmc.partitions.count(slot) != 0) {
            return 1;
        }
        emmc.partitions[slot] = type;
        return 0;
    }
    return 1;
}

// Empties a mount point inside the device root (never the device's "/").
void EmptyFolder(const std::string& devicePath)
{
    // Errors are ignored; a missing folder leaves nothing to empty.
    if (NormalisePath(devicePath) == "/") {
        return;
    }
    std::error_code error;
    fs::path host = MapPath(devicePath);
    for (const fs::directory_entry& entry : fs::directory_iterator(host, error)) {
        fs::remove_all(entry.path(), error);
    }
}

int Mount(ProgramCall& call)
{
    const std::vector<std::string>& argv = call.argv;
    if (Failing("mount")) {
        return 1;
    }
    // "mount -e" for any other device succeeds and changes nothing.
    if (argv.size() == 3 && argv[1] == "-e") {
        if (NormalisePath(argv[2]) != kDevice) {
            return 0;
        }
        // A copy is taken under the lock so the node changes run without it.
        std::map<int, int> partitions;
        {
            std::lock_guard<std::mutex> lock(emmcMutex);
            partitions = emmc.partitions;
        }
        // Re-enumerated: the nodes are those of the partitions there are now.
        std::error_code error;
        fs::path folder = MapPath("/dev");
        std::vector<std::string> stale;
        // Stale nodes are gathered first and removed afterwards, so the folder isn't changed while
        // it is being iterated.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            std::string node = "/dev/" + entry.path().filename().string();
            if (PartitionType(node) >= 0) {
                stale.push_back(node);
            }
        }
        for (const std::string& node : stale) {
            RemoveNode(node);
        }
        for (const auto& partition : partitions) {
            CreateNode(std::string(kDevice) + "t" + std::to_string(partition.second));
        }
        return 0;
    }
    if (argv.size() == 5 && argv[1] == "-t" && argv[2] == "qnx6") {
        // Any node outside the eMMC pattern succeeds with no effect.
        const int type = PartitionType(argv[3]);
        if (type < 0) {
            return 0;  // not the eMMC: nothing of ours
        }
        const std::string folder = argv[4];
        // The node must stand, as it does after "mount -e", and the device's "/" is never a
        // target.
        if (!DeviceFiles::Stands(argv[3]) || NormalisePath(folder) == "/") {
            return 1;
        }
        bool fresh;
        {
            std::lock_guard<std::mutex> lock(emmcMutex);
            // Taking the flag consumes it, so only the first mount after mkqnx6fs empties the
            // folder; later mounts keep its content.
            fresh = emmc.freshFileSystems.erase(type) != 0;
        }
        std::error_code error;
        fs::create_directories(MapPath(folder), error);
        if (error) {
            return 1;
        }
        if (fresh) {
            EmptyFolder(folder);
        }
        return 0;
    }
    return 0;
}

int Mkqnx6fs(ProgramCall& call)
{
    if (Failing("mkqnx6fs") || call.argv.size() < 2) {
        return 1;
    }
    // The node is the last argument; the options before it are not read.
    const std::string& node = call.argv.back();
    const int type = PartitionType(node);
    if (type < 0 || !DeviceFiles::Stands(node)) {
        return 1;
    }
    std::lock_guard<std::mutex> lock(emmcMutex);
    emmc.freshFileSystems.insert(type);
    ++emmc.made;
    return 0;
}

}  // namespace

void FlashPrograms::Install()
{
    {
        std::lock_guard<std::mutex> lock(emmcMutex);
        // Also clears the failing tools and the made count. No type starts fresh, so the first
        // mount keeps what the folder holds.
        emmc = Emmc();
        emmc.partitions[1] = kQnx6Type;
    }
    Programs::Register("fdisk", Fdisk);
    Programs::Register("mount", Mount);
    Programs::Register("mkqnx6fs", Mkqnx6fs);
}

void FlashPrograms::SetFailing(const std::string& program, bool fail)
{
    std::lock_guard<std::mutex> lock(emmcMutex);
    if (fail) {
        emmc.failing.insert(program);
    } else {
        emmc.failing.erase(program);
    }
}

std::map<int, int> FlashPrograms::Partitions()
{
    std::lock_guard<std::mutex> lock(emmcMutex);
    return emmc.partitions;
}

int FlashPrograms::FileSystemsMade()
{
    std::lock_guard<std::mutex> lock(emmcMutex);
    return emmc.made;
}

}  // namespace Platform
