#pragma once
// "ov1pack info": prints a package's header and entries and which checks pass under a key. The
// same checks stand before "ov1pack list" and "ov1pack extract".

#include "bootloader/install/InstallPackageEntry.h"

#include <iosfwd>
#include <string>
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

    // Loads the package and runs the signature and component data checks. True with the entries
    // when both pass; false with the reason in failure ("see ov1pack info" for more).
    static bool Verify(const std::string& path, const std::string& keyText,
                       std::vector<Boot::InstallPackageEntry>& entries, std::string& failure);
};

}  // namespace Ov1Pack
