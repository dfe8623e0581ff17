/*
 * Counts this process's threads whose name, the first line of each /proc/self/task entry's comm
 * file, equals the given name.
 */
#include "tests/support/ThreadsNamed.h"

#include <filesystem>
#include <fstream>

namespace TestSupport {

int ThreadsNamed(const std::string& name)
{
    int count = 0;
    std::error_code error;
    // An unreadable task folder sets error and gives zero iterations, so the count is 0.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        count += taskName == name;
    }
    return count;
}

}  // namespace TestSupport
