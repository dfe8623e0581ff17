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

    // Whether Write may replace a regular file that stands at its path (by default it may; ov1pack
    // create allows it only with --force). Anything else standing there (a link, a FIFO, a device
    // node, a folder) is never replaced.
    void SetReplaceExisting(bool replace) { replaceExisting_ = replace; }

    // Writes the package to a host path, through a temporary file of a fresh name beside it
    // (made with O_EXCL and O_NOFOLLOW, so nothing planted there is followed or overwritten),
    // moved into place at the end. False with a message in error on failure (nothing is left
    // behind, and what stood at the path is untouched).
    bool Write(const std::string& path, std::string& error) const;

    // Why Write would refuse the path as its output (see SetReplaceExisting), or empty.
    static std::string OutputRefusal(const std::string& path, bool replaceExisting);

    // Whether the two PEM texts (each a private or a public key) are of one RSA key pair; false
    // when either is no RSA key.
    static bool SameKey(const std::string& keyText, const std::string& otherKeyText);

    // The most bytes a text encrypted into the password or part-number block may have.
    static constexpr size_t kLongestBlockText = 117;
    // The most bytes a component may have, and the furthest offset it may start at, in a package
    // that Write makes (it refuses more).
    static constexpr uint64_t kLargestComponent = 0xFFFFFFFFu;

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
    bool replaceExisting_ = true;
};

}  // namespace Ov1Pack
