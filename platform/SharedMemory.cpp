#include "platform/SharedMemory.h"
#include <unistd.h>

#include "platform/DeviceRoot.h"
#include "platform/SimulationReset.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace Platform {

namespace {

namespace fs = std::filesystem;

// The host folder of the objects, made when missing.
std::string ObjectFolder()
{
    std::string folder = MapPath(kSharedMemoryFolder);
    std::error_code error;
    fs::create_directories(folder, error);
    return folder;
}

// The host file of an object with a valid name. Built by hand rather than through MapPath, so
// that no name is normalised into another one.
std::string ObjectFile(const std::string& name) { return ObjectFolder() + name; }

[[maybe_unused]] const bool removedWithSimulation = (AtResetSimulation([] { RemoveSharedMemoryObjects(); }), true);

}  // namespace

bool IsSharedMemoryName(const std::string& name)
{
    if (name.size() < 2 || name[0] != '/') {
        return false;
    }
    std::string rest = name.substr(1);
    // "." and ".." would name the folder itself or its parent.
    return rest.find('/') == std::string::npos && rest.find('\0') == std::string::npos && rest != "." && rest != "..";
}

int ShmOpen(const std::string& name, int flags, mode_t mode)
{
    if (!IsSharedMemoryName(name)) {
        errno = EINVAL;
        return -1;
    }
    // As shm_open: the descriptor does not survive an exec. A link planted in the folder is not
    // followed out of the device root.
    return open(ObjectFile(name).c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

int ShmUnlink(const std::string& name)
{
    if (!IsSharedMemoryName(name)) {
        errno = EINVAL;
        return -1;
    }
    return unlink(ObjectFile(name).c_str());
}

void RemoveSharedMemoryObjects()
{
    std::error_code error;
    fs::path folder = MapPath(kSharedMemoryFolder);
    if (!fs::is_directory(folder, error)) {
        return;
    }
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace Platform
