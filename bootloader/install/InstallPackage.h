#pragma once
// An install package (".ov1"): a 664-byte header, n component entries of 32 bytes, a 128-byte
// signature block, then the component data at the offsets the entries give.
//
// The signature block is the RSA encryption, under the package key, of the CRC-32 (4 bytes,
// little-endian) of the header and entries as they lie in the file. The password and part-number
// blocks of the header are RSA encryptions of texts; every component carries the CRC-32 of its
// data. Every CRC-32 starts from CoreSystem::CRC32::StartValue().
//
// The object also holds the installed-state map (component type to version word) read from the
// installed-state file at construction. The package stream stays open after a load so that the
// installers can read their components from it.

#include "bootloader/install/InstallPackageEntry.h"
#include "bootloader/install/InstallPackageHeader.h"
#include "bootloader/install/ProgressTarget.h"

#include "platform/DeviceFileStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace Boot {

class InstallPackage {
public:
    static constexpr size_t kSignatureSize = 128;
    // The component check reads the data in blocks of this size, whatever the components' sizes.
    static constexpr size_t kReadBlockSize = 256 * 1024;

    // statePath: the installed-state file, read into the installed-state map here. The package
    // key is the build's (PackageSettings::PackageKey).
    explicit InstallPackage(const std::string& statePath);
    // The same under another package key (PEM text of an RSA private key), for tools that check
    // packages made for other keys.
    InstallPackage(const std::string& statePath, const std::string& packageKey);
    InstallPackage(const InstallPackage&) = delete;
    InstallPackage& operator=(const InstallPackage&) = delete;

    // Opens the package at a device path and reads its header and entries. A package counts as
    // loaded while the header's magic is InstallPackageHeader::kMagic; the caller tests it.
    const InstallPackageHeader& Load(const std::string& path);
    bool IsLoaded() const { return header_.magic == InstallPackageHeader::kMagic; }

    // The signature block decrypts to the CRC-32 of the header and entries.
    bool VerifySignature();
    // The block (length bytes, RSA under the package key) decrypts to exactly the expected text;
    // the decrypted text ends at its first zero byte.
    bool CheckEncryptedField(const std::string& expected, const unsigned char* block, int length) const;
    // Every component's data has the CRC-32 of its entry. Progress goes to the target (may be
    // null) with the text "Verifying install package...".
    bool VerifyComponentData(ProgressTarget* progress);
    // The CRC-32 of the buffer, from the system's start value, equals the expected word.
    bool CheckCrc(uint32_t expected, const void* buffer, size_t length) const;
    // For a loaded package and an index of an entry: the package's stream and a copy of the entry.
    // A package that is not loaded sets the stream to null.
    bool GetComponent(int index, std::istream*& stream, InstallPackageEntry& entry);

    // Reads the installed-state file at a device path into the map (the map is left as it is when
    // the file cannot be read, and emptied when its records are cut short).
    static void ReadInstalledState(const std::string& path, std::map<int, int>& installed);

    // ---- Installed-state map, written back after a successful install ---------------------------
    // Sets the map's entry for the type.
    void RecordInstalled(int type, int version) { installed_[type] = version; }
    // Takes the type's entry out of the map; true when it had one.
    bool ForgetInstalled(int type) { return installed_.erase(type) != 0; }
    // Writes the installed-state file for a loaded package: its header (the count replaced by the
    // number of records), one record per type in ascending order, its signature block. The file
    // is replaced whole: the new one is written beside it, synced and renamed over it, so a power
    // cut leaves either the old file or the new one. Nothing happens for a package not loaded.
    // True when the new file is in place (renamed over the old one); false with errno set when it
    // could not be written.
    bool WriteInstalledState();

    // ---- What was read -------------------------------------------------------------------------
    const InstallPackageHeader& Header() const { return header_; }
    const std::vector<InstallPackageEntry>& Entries() const { return entries_; }
    const std::map<int, int>& Installed() const { return installed_; }
    // The signature block as the signature check read it.
    const std::array<unsigned char, kSignatureSize>& Signature() const { return signature_; }
    const std::string& StatePath() const { return statePath_; }

private:
    bool ReadExactly(unsigned char* buffer, size_t length);
    // Runs the CRC from crc over length bytes of the stream from where it stands.
    bool ContinueCrc(uint32_t& crc, uint64_t length, std::vector<unsigned char>& block);
    void ReportProgress(ProgressTarget* progress, int percent) const;

    std::string statePath_;
    // Read through the file calls, so that a package on a stick that is pulled fails its reads.
    Platform::DeviceFileStream stream_;
    InstallPackageHeader header_;
    std::vector<InstallPackageEntry> entries_;
    std::map<int, int> installed_;
    std::array<unsigned char, kSignatureSize> signature_{};

    std::string packageKey_;
    // Size of the file when it was loaded: nothing is read or allocated beyond it.
    uint64_t fileSize_ = 0;
};

}  // namespace Boot
