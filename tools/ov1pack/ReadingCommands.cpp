// "ov1pack info", "ov1pack list" and "ov1pack extract": what is in a package.

#include "tools/ov1pack/CommandLine.h"
#include "tools/ov1pack/Commands.h"
#include "tools/ov1pack/PackageCheck.h"
#include "tools/ov1pack/PackageContents.h"
#include "tools/ov1pack/PackageInfo.h"

#include "CoreSystem/OpenSslHandles.h"
#include "CoreSystem/Utilities.h"
#include "bootloader/install/PackageSettings.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace Ov1Pack {

namespace {

// Whether the key text is an RSA private key; the checks need one.
bool IsPrivateKey(const std::string& keyText)
{
    CoreSystem::KeyHandle key;
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    key.reset(CoreSystem::Utilities::CreateRSAFromPEM(keyText.c_str()));
    std::cout.rdbuf(old);
    return static_cast<bool>(key);
}

// Whether the key text is the public key of an RSA key pair (PEM), as an author who makes
// packages without the private key holds it.
bool IsPublicKey(const std::string& keyText)
{
    CoreSystem::BioHandle text(BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size())));
    if (!text) {
        return false;
    }
    CoreSystem::KeyHandle key(PEM_read_bio_PUBKEY(text.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    return key && EVP_PKEY_base_id(key.get()) == EVP_PKEY_RSA;
}

// The package operand must name a file; says why not.
bool CheckPackageFile(const std::string& path)
{
    std::error_code code;
    if (!fs::is_regular_file(path, code)) {
        const bool exists = fs::exists(path, code);
        std::cerr << "ov1pack: cannot read " << path << ": "
                  << (code ? code.message() : exists ? std::string("not a file") : std::string("no such file"))
                  << "\n";
        return false;
    }
    return true;
}

const char kPrivateKeyNeeded[] = "ov1pack: the key is not a PEM text of an unencrypted RSA private key\n";

// The options list and extract share, and their operands.
struct PackageRequest {
    std::string keyText = Boot::PackageSettings::PackageKey();
    std::vector<std::string> operands;
};

PackageRequest ReadPackageRequest(int argc, char** argv, const char* usage, size_t operandCount, bool& help)
{
    PackageRequest request;
    Arguments args(argc, argv);
    help = false;
    while (!args.Done()) {
        std::string option = args.Next();
        if (args.IsOperand()) {
            request.operands.push_back(option);
        } else if (option == "-h" || option == "--help") {
            std::cout << usage << kCommonUsage;
            help = true;
            return request;
        } else if (option == "-k" || option == "--key") {
            request.keyText = KeyFromFile(args.Value(option));
        } else {
            throw UsageError{"unknown option \"" + option + "\""};
        }
    }
    if (request.operands.empty()) {
        throw UsageError{"no package given"};
    }
    if (request.operands.size() != operandCount) {
        throw UsageError{operandCount == 1 ? "more than one package given"
                                           : "extract needs PACKAGE, the component's number N and a folder DIR"};
    }
    return request;
}

// Before a package is read: its path names a file and the key is a private key, which the checks
// need (said plainly rather than every check reported failed). 0, or the exit status 2.
int CheckRequest(const std::string& path, const std::string& keyText)
{
    if (path.empty()) {
        throw UsageError{"no package given"};
    }
    if (!CheckPackageFile(path)) {
        return 2;
    }
    if (!IsPrivateKey(keyText)) {
        std::cerr << kPrivateKeyNeeded;
        return 2;
    }
    return 0;
}

// The checks of info before a package's contents are read: 0 when they pass, else the exit
// status (2 for a path that is no file or a key that is no private key, 1 for a failed check).
int VerifiedEntries(const PackageRequest& request, std::vector<Boot::InstallPackageEntry>& entries)
{
    const std::string& path = request.operands[0];
    if (const int status = CheckRequest(path, request.keyText)) {
        return status;
    }
    std::string failure;
    if (!PackageInfo::Verify(path, request.keyText, entries, failure)) {
        std::cerr << "ov1pack: " << failure << "; see ov1pack info " << path << "\n";
        return 1;
    }
    return 0;
}

// The arguments info and check share: one package operand, --help and --key. True when the
// argument Next returned was one of them (help set when it was --help, printed with the usage).
bool SharedArgument(Arguments& args, const std::string& option, const char* usage, std::string& path,
                    std::string& keyText, bool& help)
{
    if (args.IsOperand()) {
        if (!path.empty()) {
            throw UsageError{"more than one package given"};
        }
        path = option;
    } else if (option == "-h" || option == "--help") {
        std::cout << usage << kCommonUsage;
        help = true;
    } else if (option == "-k" || option == "--key") {
        keyText = KeyFromFile(args.Value(option));
    } else {
        return false;
    }
    return true;
}

}  // namespace

int InfoCommand(int argc, char** argv)
{
    PackageInfo::Options options;
    options.keyText = Boot::PackageSettings::PackageKey();
    options.lockPartNumber = Boot::PackageSettings::LockPartNumber();
    std::string path;

    Arguments args(argc, argv);
    bool help = false;
    while (!args.Done() && !help) {
        std::string option = args.Next();
        if (SharedArgument(args, option, kInfoUsage, path, options.keyText, help)) {
            continue;
        }
        if (option == "-p" || option == "--password") {
            options.checkPassword = true;
            options.password = args.Value(option);
        } else if (option == "--password-file") {
            options.checkPassword = true;
            options.password = PasswordFromFile(args.Value(option));
        } else if (option == "-l" || option == "--lock") {
            options.lockPartNumber = args.Value(option);
        } else {
            throw UsageError{"unknown option \"" + option + "\""};
        }
    }
    if (help) {
        return 0;
    }
    if (const int status = CheckRequest(path, options.keyText)) {
        return status;
    }
    return PackageInfo::Print(path, options, std::cout) ? 0 : 1;
}

int ListCommand(int argc, char** argv)
{
    bool help = false;
    const PackageRequest request = ReadPackageRequest(argc, argv, kListUsage, 1, help);
    if (help) {
        return 0;
    }
    std::vector<Boot::InstallPackageEntry> entries;
    if (const int status = VerifiedEntries(request, entries)) {
        return status;
    }
    std::string error;
    if (!PackageContents::List(request.operands[0], entries, std::cout, error)) {
        std::cerr << "ov1pack: " << error << "\n";
        return 1;
    }
    return 0;
}

int CheckCommand(int argc, char** argv)
{
    PackageCheck::Device device{Boot::PackageSettings::PackageKey(), 1, 1, 1};
    bool hasPassword = false;
    std::string path;
    Arguments args(argc, argv);
    bool help = false;
    while (!args.Done() && !help) {
        std::string option = args.Next();
        if (SharedArgument(args, option, kCheckUsage, path, device.keyText, help)) {
            continue;
        }
        if (option == "-f" || option == "--family") {
            device.family = static_cast<int32_t>(ParseNumber(args.Value(option), INT32_MAX, "hardware family"));
        } else if (option == "--part") {
            device.partNumber = ParseNumber(args.Value(option), UINT32_MAX, "part number");
        } else if (option == "--serial") {
            device.serialNumber = ParseNumber(args.Value(option), UINT32_MAX, "serial number");
        } else if (option == "--flash-size") {
            device.flashSize = ParseLargeNumber(args.Value(option), UINT64_MAX, "flash size");
        } else if (option == "-p" || option == "--password" || option == "--password-file") {
            if (hasPassword) {
                throw UsageError{"the password is given twice (-p and --password-file, or one of them twice): give it "
                                 "once"};
            }
            hasPassword = true;
            device.checkPassword = true;
            device.password = option == "--password-file" ? PasswordFromFile(args.Value(option)) : args.Value(option);
        } else {
            throw UsageError{"unknown option \"" + option + "\""};
        }
    }
    if (help) {
        return 0;
    }
    if (path.empty()) {
        throw UsageError{"no package given"};
    }
    if (!CheckPackageFile(path)) {
        return 2;
    }
    // An author may hold only the public key: the checks that need the private key say so.
    device.privateKey = IsPrivateKey(device.keyText);
    if (!device.privateKey && !IsPublicKey(device.keyText)) {
        std::cerr << "ov1pack: the key is not a PEM text of an RSA key (the private key without a pass phrase, or "
                     "its public key)\n";
        return 2;
    }
    return PackageCheck::Run(path, device, std::cout) == 0 ? 0 : 1;
}

int ExtractCommand(int argc, char** argv)
{
    bool help = false;
    const PackageRequest request = ReadPackageRequest(argc, argv, kExtractUsage, 3, help);
    if (help) {
        return 0;
    }
    const uint32_t index = ParseNumber(request.operands[1], INT32_MAX, "component number");
    const std::string& folder = request.operands[2];
    std::error_code code;
    if (fs::exists(folder, code) && (!fs::is_directory(folder, code) || !fs::is_empty(folder, code))) {
        throw UsageError{"the folder " + folder + " is not empty (or not a folder): give a new or empty one"};
    }
    std::vector<Boot::InstallPackageEntry> entries;
    if (const int status = VerifiedEntries(request, entries)) {
        return status;
    }
    if (static_cast<size_t>(index) >= entries.size()) {
        std::cerr << "ov1pack: the package has " << entries.size() << " component(s), numbered from 0: no component "
                  << index << "\n";
        return 1;
    }
    std::string error;
    if (!PackageContents::Extract(request.operands[0], entries[static_cast<size_t>(index)],
                                  static_cast<size_t>(index), folder, std::cout, error)) {
        std::cerr << "ov1pack: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace Ov1Pack
