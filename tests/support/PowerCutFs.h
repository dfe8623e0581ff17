#pragma once
// What the power-cut file system (PowerCutFsMain.cpp) and those who drive it share.
//
// The file system holds a tree in memory over a backing folder, which stands for the flash: what
// the backing folder holds is durable, and nothing else is. Each file's data and attributes stay
// pending until an fsync of that file, each folder's entries (names made, renamed, removed) until
// an fsync of that folder, and everything until a sync of the whole file system. A power cut
// keeps only what was durable: the backing folder is then written from it and every later request
// fails with EIO. An unmount is a power cut too (the device is switched off), so a mount's backing
// folder afterwards holds exactly what its syncs made durable.
//
// Linux passes no syncfs on to a FUSE file system served through /dev/fuse (only virtiofs gets
// one), so a program whose syncs should count has PowerCutSyncfs (a preloaded syncfs) send the
// request below on the descriptor first.

#include <sys/ioctl.h>

namespace TestSupport {
namespace PowerCut {

// The ioctl that stands for a syncfs of the file system the descriptor lies on.
constexpr unsigned long kSyncFileSystemRequest = _IO('P', 0x53);

// The f_type statfs gives for a FUSE file system.
constexpr long kFuseMagic = 0x65735546;

}  // namespace PowerCut
}  // namespace TestSupport
