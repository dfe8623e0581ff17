#pragma once
// "ov1pack check": whether a device takes a package file, checked as the device checks it (magic,
// hardware family, its part and serial numbers, the signature under its key, the password flag,
// the part-number lock, the component CRCs), then the warnings "ov1pack create" gives for what
// the package holds. Meant for a CI job: nothing found is the only pass.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Ov1Pack {

class PackageCheck {
public:
    // The device the package is checked for.
    struct Device {
        std::string keyText;  // the package key the device holds (PEM, the private key)
        int32_t family;       // its hardware family
        uint32_t partNumber;  // 0: it has none
        uint32_t serialNumber;
    };

    // Prints each check and each warning; the number of things found (0: the device takes the
    // package and nothing is wrong with it).
    static size_t Run(const std::string& path, const Device& device, std::ostream& out);
};

}  // namespace Ov1Pack
