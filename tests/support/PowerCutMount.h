#pragma once
// One mount of the power-cut file system (PowerCutFs.h) for a test: the file system's program is
// started over a backing folder, waited for until its mount stands, and unmounted again; every
// wait has a deadline and says what it waited for when it runs out.

#include <sys/types.h>

#include <string>
#include <vector>

namespace TestSupport {

class PowerCutMount {
public:
    struct Options {
        long long cutAt = -1;  // the operation at which the power goes; -1: it does not
        bool torn = false;     // a file's sync cut half way
        bool kill = false;     // the process whose request meets the cut is killed
    };

    // Whether the file system can be mounted here; when not, why (no libfuse3 in the build, no
    // /dev/fuse, mounting not permitted). Tried once per process.
    static bool Available(std::string& reason);
    // The environment entry that makes a program's syncfs reach the file system.
    static std::string SyncfsPreload();

    PowerCutMount() = default;
    ~PowerCutMount();
    PowerCutMount(const PowerCutMount&) = delete;
    PowerCutMount& operator=(const PowerCutMount&) = delete;

    // Mounts the backing folder's tree on the mount point (both host folders, made when missing)
    // and waits until the mount stands. False with the reason when it does not.
    bool Mount(const std::string& backing, const std::string& mountPoint, const Options& options, std::string& error);
    // Unmounts (a power cut for whatever was not durable) and waits for the program to end. False
    // with the reason when it does not end well.
    bool Unmount(std::string& error);

    // The trace of the mount (PowerCutFsMain.cpp), read after Unmount: the operations in order.
    std::vector<std::string> Operations() const;
    // Whether the power went during the mount.
    bool Cut() const;

private:
    std::string mountPoint_;
    std::string tracePath_;
    pid_t program_ = -1;
};

}  // namespace TestSupport
