#pragma once
// "ov1pack info": prints a package's header and entries and which checks pass under a key.

#include <iosfwd>
#include <string>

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
};

}  // namespace Ov1Pack
