// ov1pack: makes install packages (".ov1") and shows what is in them.

#include "tools/ov1pack/CommandLine.h"
#include "tools/ov1pack/Commands.h"
#include "tools/ov1pack/ComponentRules.h"

#include "CoreSystem/Utilities.h"
#include "bootloader/install/PackageSettings.h"
#include "platform/DeviceRoot.h"

#include <iostream>
#include <string>

namespace Ov1Pack {

// The create text, printed whole by ov1pack --help together with the texts of the other commands.
const char kCreateUsage[] =
    "Usage: ov1pack create -o FILE [OPTIONS] COMPONENT...\n"
    "\n"
    "Writes an install package from components, in install order:\n"
    "  --folder TYPE:VERSION:DATATYPE:DIR   a folder, packed as tar.gz (DIR's contents, not DIR)\n"
    "  --file TYPE:VERSION:DATATYPE:PATH    a file, taken as it is\n"
    "      TYPE      the component type: which installer the device runs (table below)\n"
    "      VERSION   the component's version word, kept in the device's installed-state file;\n"
    "                the bootstrap (2) and Bluetooth (6) installers compare it\n"
    "      DATATYPE  0 or 1, both a full update; the tree types refuse any other value\n"
    "  -o, --output FILE         the package to write; the device lists only names ending in .ov1\n"
    "      --force               replace the package FILE when it exists (never a link, FIFO,\n"
    "                            device node or folder standing there)\n"
    "      --strict              take every warning as an error: exit status 1, nothing written\n"
    "  -k, --key FILE            PEM file of the package key: the RSA private key or its public\n"
    "                            key (default: this build's package key)\n"
    "  -f, --family N            hardware family, 0 or more (default 1, the family of the device\n"
    "                            scripts/run.sh makes)\n"
    "      --flags N             further flag bits to set (default 0); 0x2 needs -p, 0x4 needs -l\n"
    "  -p, --password DIGITS     protect the package with a password (flag 0x2): 1 to 16 digits, as\n"
    "                            the device's keypad types them\n"
    "      --password-file FILE  the same, with the first line of FILE as the password\n"
    "  -l, --lock TEXT           lock the package to a part number (flag 0x4). The device compares\n"
    "                            TEXT with its build's lock part number, one fixed text for every\n"
    "                            device of the build (printed below), not with the part number\n"
    "                            its screen and factory-data show: any other TEXT makes the\n"
    "                            install fail with 303 \"Part Number Match Failed\"\n"
    "  -h, --help                this text\n"
    "It refuses a component the device cannot install (a folder for a type that takes a file, a\n"
    "file the device's extraction stops on for a type that takes a folder, a data type its\n"
    "installer refuses, a folder holding a FIFO, socket or device node, a file of 4 GiB or more),\n"
    "warns of what would install wrong (a type the device does not install, a folder that does not\n"
    "hold what its type's installer expects or holds nothing, one tree type twice, a file that a\n"
    "later component (or its own installer) removes or writes over, a setuid or setgid file, an\n"
    "image its installer refuses or that is of another kind, a key or lock no device of this\n"
    "build has, a name the device does not list, no components), and prints the\n"
    "hardware family it wrote and the part number a locked package is locked to. ov1pack check\n"
    "gives the same warnings for a package file.\n";

// InfoCommand prints this with kCommonUsage for --help; the lock default is
// Boot::PackageSettings::LockPartNumber(), which InfoCommand sets before reading the options, and
// a key that is not a private key ends the run with status 2 through CheckRequest.
const char kInfoUsage[] =
    "Usage: ov1pack info [OPTIONS] PACKAGE\n"
    "\n"
    "Prints the header, the entries and which checks pass under the key; a component whose data\n"
    "fails its check is named with the reason (cut short by the end of the file, or CRC-32).\n"
    "  -k, --key FILE            PEM file of the package key, the RSA private key\n"
    "                            (default: this build's package key)\n"
    "  -p, --password TEXT       compare the password block with TEXT\n"
    "      --password-file FILE  the same, with the first line of FILE\n"
    "  -l, --lock TEXT           compare the part-number block with TEXT\n"
    "                            (default: this build's lock part number)\n"
    "  -h, --help                this text\n";

// ReadPackageRequest prints this for --help and takes exactly one operand; the key must be a
// private key, as VerifiedEntries runs CheckRequest before the listing.
const char kListUsage[] =
    "Usage: ov1pack list [OPTIONS] PACKAGE\n"
    "\n"
    "After the checks of info, lists each component: its type, what its data is and its size; for\n"
    "a component the device unpacks (a tree), every entry of its archive with mode and size.\n"
    "  -k, --key FILE            PEM file of the package key, the RSA private key\n"
    "  -h, --help                this text\n";

// ReadPackageRequest asks for exactly three operands; N is read with ParseNumber up to INT32_MAX,
// and DIR is checked for being new or empty before the package is opened, so a wrong folder is a
// usage error (status 2).
const char kExtractUsage[] =
    "Usage: ov1pack extract [OPTIONS] PACKAGE N DIR\n"
    "\n"
    "After the checks of info, writes component N (numbered from 0, as info and list show them)\n"
    "into the folder DIR, which must be new or empty: a tree is unpacked there as the device\n"
    "unpacks it, refusing any entry that would land outside DIR; any other component is written\n"
    "as the file DIR/component-N-type-T.bin.\n"
    "  -k, --key FILE            PEM file of the package key, the RSA private key\n"
    "  -h, --help                this text\n";

// Check is the one command here that also takes a public key: CheckCommand then sets
// device.privateKey false and still runs PackageCheck::Run, while any other key text ends with
// status 2.
const char kCheckUsage[] =
    "Usage: ov1pack check [OPTIONS] PACKAGE\n"
    "\n"
    "Checks a package as a device checks it before it installs anything (its name, header,\n"
    "hardware family, its part and serial numbers, the signature under its key, the password\n"
    "flag, the part-number lock, the component CRCs), then unpacks every folder component with the\n"
    "device's own extraction in a scratch folder, in install order and after what each installer\n"
    "removes first, and says where the device would stop (with its result code and the entry),\n"
    "what would not fit the flash and which link would lead nowhere; last, the warnings of create.\n"
    "Exit status 0 only when nothing is found: a CI job can gate on it.\n"
    "  -k, --key FILE            PEM file of the device's package key: the RSA private key, or its\n"
    "                            public key (then the signature, password and lock are not\n"
    "                            checked) (default: this build's package key)\n"
    "  -p, --password DIGITS     confirm that the package opens with this password\n"
    "      --password-file FILE  the same, with the first line of FILE\n"
    "      --flash-size BYTES    the device's flash (default 1073741824, 1 GiB)\n"
    "  -f, --family N            the device's hardware family (default 1, as scripts/run.sh makes it)\n"
    "      --part N              the device's part number (default 1; 0: the device has none)\n"
    "      --serial N            the device's serial number (default 1; 0: the device has none)\n"
    "  -h, --help                this text\n";

// Appended after a command's own text for its --help, and after the full text of ov1pack --help;
// status 2 is what main returns for every UsageError and what CheckRequest and CheckPackageFile
// return for a bad path or key.
const char kCommonUsage[] =
    "\n"
    "Numbers are decimal, or hexadecimal with 0x, and never negative (a version word of all ones\n"
    "is 0xFFFFFFFF). Options also take the form --name=VALUE; \"--\" ends the options\n"
    "(ov1pack info -- -name.ov1).\n"
    "Exit status:\n"
    "  0  done; info and check: every check passed (check: and nothing to warn of)\n"
    "  1  the package fails a check or draws a warning (info, check, create --strict: nothing\n"
    "     written), or reading or writing failed (a file that cannot be read whole, a full disk)\n"
    "  2  what was asked cannot be done: an unknown command or option, a bad value, a path that\n"
    "     is missing or of the wrong kind, an output that exists (without --force) or is no\n"
    "     regular file, a component the device cannot install\n";

// The static is built on the first call only, so the returned pointer stays valid until the
// program ends and every call returns the same text.
const char* ComponentHelp()
{
    static const std::string text = ComponentTypeTable() + "\n" + FolderLayouts() +
                                    "\nThe lock part number of this build (-l): \"" +
                                    Boot::PackageSettings::LockPartNumber() + "\"\n";
    return text.c_str();
}

}  // namespace Ov1Pack

namespace {

// Printed alone by ov1pack --version.
const char kVersion[] = "ov1pack 1.2";

}  // namespace

int main(int argc, char** argv)
{
    using namespace Ov1Pack;
    // Folder and file names are packed as UTF-8, which the character type must carry.
    CoreSystem::Utilities::UseUtf8CharacterType();
    // A host tool: the device code it runs sees the host's own paths, unless it sets a scratch
    // device of its own (no device root folder is ever made where it is run).
    Platform::SetDeviceRoot("/");
    // Each command function gets argc and argv unchanged, the command word still in argv[1].
    std::string command = argc > 1 ? argv[1] : "";
    try {
        // Three spellings of the help request; all of them print every command's text to standard
        // output and exit with 0.
        if (command == "-h" || command == "--help" || command == "help") {
            std::cout << kCreateUsage << "\n"
                      << kInfoUsage << "\n"
                      << kListUsage << "\n"
                      << kExtractUsage << "\n"
                      << kCheckUsage << "\nov1pack --help prints this text; ov1pack create --help adds the "
                      << "component types\nand the layout of their folders. ov1pack --version prints the version.\n"
                      << kCommonUsage;
            return 0;
        }
        if (command == "--version") {
            std::cout << kVersion << "\n";
            return 0;
        }
        if (command == "create") {
            return CreateCommand(argc, argv);
        }
        if (command == "info") {
            return InfoCommand(argc, argv);
        }
        if (command == "list") {
            return ListCommand(argc, argv);
        }
        if (command == "extract") {
            return ExtractCommand(argc, argv);
        }
        if (command == "check") {
            return CheckCommand(argc, argv);
        }
        // A missing or unknown command goes to the same handler as a bad option within a command.
        throw UsageError{command.empty() ? "no command given" : "unknown command \"" + command + "\""};
    } catch (const UsageError& error) {
        // Every usage error prints its message and a pointer to the help, then returns status 2,
        // as kCommonUsage describes.
        std::cerr << "ov1pack: " << error.message << "\nTry \"ov1pack --help\".\n";
        return 2;
    }
}
