#pragma once
// Settings of the build's configuration that the install checks use. Their values come from the
// build folder (see bootloader/install/CMakeLists.txt): nothing secret is kept in the sources.

namespace Boot {

class PackageSettings {
public:
    // NUL-terminated PEM text of the package key, the RSA private key that opens the signature,
    // password and part-number blocks of every install package.
    static const char* PackageKey();
    // The part number (10 characters) that a part-number locked package must carry.
    static const char* LockPartNumber();
};

}  // namespace Boot
