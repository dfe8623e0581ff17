#pragma once
// "ov1pack info": prints a package's header and entries and which checks pass under a key. The
// same checks stand before "ov1pack list" and "ov1pack extract".

#include "bootloader/install/InstallPackage.h"
#include "bootloader/install/InstallPackageEntry.h"

#include <iosfwd>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Ov1Pack {

class PackageInfo {
public:
    struct Options {
        std::string keyText;       // PEM text of the package key (private key)
        bool checkPassword = false;
        std::string password;      // compared with the password block; never printed
        std::string lockPartNumber;  // compared with the part-number block
    };

    // Prints the report for a host path; returns true when the package loads and every check
    // made passes.
    static bool Print(const std::string& path, const Options& options, std::ostream& out);

    // Whether the loaded file is the device's installed-state file ("installed.ov1") rather than a
    // package: one record per installed type in place of the entries (records filled in), or no
    // record at all under a signature that does not fit its header (a package with no components
    // has the same size, but its own signature).
    static bool IsInstalledStateFile(const std::string& path, uint64_t fileSize, Boot::InstallPackage& package,
                                     std::vector<std::pair<int32_t, int32_t>>& records);

    // The text a block decrypts to under the key, up to its first zero byte; false when it does
    // not open.
    static bool OpenBlock(const unsigned char* block, size_t size, const std::string& keyText, std::string& text);

    // Loads the package and runs the signature and component data checks. True with the entries
    // when both pass; false with the reason in failure ("see ov1pack info" for more).
    static bool Verify(const std::string& path, const std::string& keyText,
                       std::vector<Boot::InstallPackageEntry>& entries, std::string& failure);
};

}  // namespace Ov1Pack
