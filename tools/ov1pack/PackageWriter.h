#pragma once
// Makes install packages (".ov1"): the header, one entry per component, the signature block over
// both, then the components' data, each with its CRC-32. The password, part-number and signature
// blocks are encrypted with the public half of the package key.
//
// Data is streamed from its source into the package, so memory does not grow with the size of
// the components.

#include <cstdint>
#include <string>
#include <vector>

namespace Ov1Pack {

class PackageWriter {
public:
    // keyText: PEM text of the package key, either the RSA private key (its public half is used)
    // or the public key alone.
    explicit PackageWriter(std::string keyText);

    void SetHardwareFamily(int32_t family) { hardwareFamily_ = family; }
    // Flag bits written as given; a password or a lock adds its own bit.
    void SetFlags(uint32_t flags) { flags_ = flags; }
    // Makes the package password protected (flag 0x2); the text may hold zero bytes.
    void SetPassword(const std::string& password);
    // Locks the package to a part number (flag 0x4).
    void SetPartNumberLock(const std::string& partNumber);

    // Components, in install order: bytes held here, a host file taken as it is, or a host folder
    // packed as tar.gz.
    void AddBytes(int32_t type, int32_t version, uint32_t dataType, const std::string& data);
    void AddFile(int32_t type, int32_t version, uint32_t dataType, const std::string& path);
    void AddFolder(int32_t type, int32_t version, uint32_t dataType, const std::string& path);

    // Writes the package to a host path, through a temporary file beside it that is renamed into
    // place at the end. False with a message in error on failure (nothing is left behind).
    bool Write(const std::string& path, std::string& error) const;

    // Writes a new signature block into an existing package, over its header and entries as they
    // now stand (for packages whose header or entries were edited).
    static bool Sign(const std::string& path, const std::string& keyText, std::string& error);

private:
    enum class Source { Bytes, File, Folder };
    struct Component {
        int32_t type;
        int32_t version;
        uint32_t dataType;
        Source source;
        std::string content;  // the bytes, or the host path
    };

    std::string keyText_;
    int32_t hardwareFamily_ = 0;
    uint32_t flags_ = 0;
    bool hasPassword_ = false;
    std::string password_;
    bool hasLock_ = false;
    std::string lock_;
    std::vector<Component> components_;
};

}  // namespace Ov1Pack
