// Preloaded into a program whose flash is the power-cut file system (PowerCutFs.h): a syncfs of
// that file system is sent to it as its sync request first, since Linux does not pass syncfs on
// to FUSE; then the C library's syncfs runs as always.

#include "tests/support/PowerCutFs.h"

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

extern "C" int syncfs(int descriptor)
{
    struct statfs info {};
    if (fstatfs(descriptor, &info) == 0 && static_cast<long>(info.f_type) == TestSupport::PowerCut::kFuseMagic &&
        ioctl(descriptor, TestSupport::PowerCut::kSyncFileSystemRequest) != 0) {
        return -1;
    }
    using SyncFs = int (*)(int);
    static const SyncFs next = reinterpret_cast<SyncFs>(dlsym(RTLD_NEXT, "syncfs"));
    return next ? next(descriptor) : 0;
}
