#pragma once
// "ov1pack check": whether a device takes a package file, checked as the device checks it (magic,
// hardware family, its part and serial numbers, the signature under its key, the password flag,
// the part-number lock, the component CRCs), then each tree component unpacked by the device's
// own extraction in a scratch device, in install order, with what each installer removes first,
// and the warnings "ov1pack create" gives for what the package holds. Meant for a CI job:
// nothing found is the only pass.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Ov1Pack {

class PackageCheck {
public:
    // The device the package is checked for.
    struct Device {
        std::string keyText;  // the package key the device holds (PEM: the private key, or its public key)
        int32_t family;       // its hardware family
        uint32_t partNumber;  // 0: it has none
        uint32_t serialNumber;
        uint64_t flashSize = kDefaultFlashSize;  // bytes of its flash file system
        bool privateKey = true;  // false: keyText is the public key, which opens no block
        bool checkPassword = false;
        std::string password = std::string();  // compared with the password block when checkPassword
    };

    // The flash a device is taken to have unless told: 1 GiB.
    static constexpr uint64_t kDefaultFlashSize = uint64_t(1) << 30;

    // Prints each check and each warning; the number of things found (0: the device takes the
    // package and nothing is wrong with it).
    static size_t Run(const std::string& path, const Device& device, std::ostream& out);
};

}  // namespace Ov1Pack
