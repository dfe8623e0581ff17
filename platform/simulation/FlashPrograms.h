#pragma once
// The flash format's tools as the host plays them on the simulated eMMC "/dev/emmc0", whose
// one file system is mounted at "/fs/etfs":
//   fdisk /dev/emmc0 delete -sN            removes partition slot N
//   fdisk /dev/emmc0 add -sN -t T -p P     adds a partition of type T in slot N
//   mount -e /dev/emmc0                    makes a node "/dev/emmc0t<type>" for each partition
//   mkqnx6fs [options] /dev/emmc0tT        makes a new, empty file system on that partition
//   mount -t qnx6 /dev/emmc0tT <folder>    mounts it: the folder exists, and is empty after a
//                                          new file system was made
// Any other mount just succeeds, as the plain tool of start-up did. Each tool can be set to
// fail: it then changes nothing and exits with 1.

#include <map>
#include <string>

namespace Platform {

class FlashPrograms {
public:
    // Registers the tools and starts the eMMC as shipped: one QNX6 partition (type 177) in slot
    // 1, with a file system whose content is what "/fs/etfs" holds. No tool fails.
    static void Install();

    static void SetFailing(const std::string& program, bool fail);
    // The partitions by slot: their types.
    static std::map<int, int> Partitions();
    // How many file systems mkqnx6fs has made since Install.
    static int FileSystemsMade();
};

}  // namespace Platform
