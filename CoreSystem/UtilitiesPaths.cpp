// The base folder and the builders of its sub-folders.

#include "CoreSystem/Utilities.h"

#include "CoreSystem/USBUtilities.h"

#include <cstdlib>

namespace CoreSystem {

namespace {

// Builds absolute paths under a base folder, which is AUTOLOADPATH or /fs/etfs/ when that is
// unset, and under a few fixed folders. Each builder adds the caller's name to a folder path. Most
// folders come from asking a parent builder for a sub-folder, so a new base reaches them all.
// Names are taken by reference and have their leading slashes stripped in place, so the caller's
// string changes.
const char* const kDefaultBase = "/fs/etfs/";

// A name of "//a" becomes "a" in the caller's string as well. The folder must end in its own
// slash, since none is added here.
std::string Join(const std::string& folder, std::string& name)
{
    return folder + Utilities::StripLeadingSlashes(name);
}

// Below<GetSystemPath>("map/", "x") asks the parent for "map/" as a name, giving "/fs/etfs/map/",
// then adds "x" when AUTOLOADPATH is unset.
template <std::string (*Parent)(std::string&)>
std::string Below(const char* subFolder, std::string& name)
{
    std::string sub = subFolder;
    return Join(Parent(sub), name);
}

}  // namespace

std::string& Utilities::StripLeadingSlashes(std::string& name)
{
    std::string::size_type first = name.find_first_not_of('/');
    // A name made only of slashes, such as "///", has no other first character and is emptied
    // whole.
    name.erase(0, first == std::string::npos ? name.size() : first);
    return name;
}

std::string Utilities::WithoutTrailingSlashes(std::string path)
{
    // A lone "/" is kept as the root, while "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string Utilities::GetAutoloadPath(std::string& name)
{
    // The variable is read on every call and joined as it stands, so a base without a trailing
    // slash runs straight into the name.
    const char* base = std::getenv("AUTOLOADPATH");
    return Join(base ? base : kDefaultBase, name);
}

std::string Utilities::GetSystemPath(std::string& name) { return GetAutoloadPath(name); }
std::string Utilities::GetUpdatePath(std::string& name) { return GetSystemPath(name); }
std::string Utilities::GetOSPath(std::string& name) { return Below<GetAutoloadPath>("os/", name); }
std::string Utilities::GetMapPath(std::string& name) { return Below<GetSystemPath>("map/", name); }
std::string Utilities::GetTempPath(std::string& name) { return Below<GetSystemPath>("temp/", name); }
std::string Utilities::GetNVDataPath(std::string& name) { return Below<GetSystemPath>("nvdata/", name); }
std::string Utilities::GetScriptPath(std::string& name) { return Below<GetSystemPath>("script/", name); }
std::string Utilities::GetConfigPath(std::string& name) { return Below<GetSystemPath>("config/", name); }
std::string Utilities::GetCurrentConfigPath(std::string& name) { return Below<GetConfigPath>("current/", name); }
std::string Utilities::GetAppPath(std::string& name) { return Below<GetSystemPath>("app/", name); }
std::string Utilities::GetVarRunPath(std::string& name) { return Join("/var/run/", name); }
std::string Utilities::GetTmpPath(std::string& name) { return Join("/tmp/", name); }
std::string Utilities::GetSDCardPath(std::string& name) { return Join("/mnt/sd/", name); }

std::string Utilities::GetCustomerExtensionsPath(std::string& name)
{
    return Below<GetCurrentConfigPath>("CustomerExtensions/", name);
}

// Only the system-file case uses the name. The others give the folder itself, and an unknown
// location gives an empty string. The name is copied because GetSystemPath strips it in place.
std::string Utilities::GetLocationPath(int location, const std::string& name)
{
    std::string none;
    switch (location) {
    case 1:  // eUsbStick
        return USBUtilities::GetUSBMountPath(none);
    case 2:  // eSDCard
        return GetSDCardPath(none);
    case 3:  // eScriptFolder
        return GetScriptPath(none);
    case 4: {  // eSystemFile
        std::string copy = name;
        return GetSystemPath(copy);
    }
    case 5:  // eRawPath
        return GetCustomerExtensionsPath(none);
    default:
        return std::string();
    }
}

std::string Utilities::GetImagePath(int number)
{
    std::string images = "Images/";
    return GetNVDataPath(images) + std::to_string(number) + ".png";
}

std::string Utilities::GetBinaryDataImagePath(int number)
{
    std::string binaryData = "BinaryData/";
    return GetCurrentConfigPath(binaryData) + std::to_string(number) + ".png";
}

}  // namespace CoreSystem
