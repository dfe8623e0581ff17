// Emptying folders with a keep list, and the file-system cleaner built on it.

#include "bootloader/install/ComponentInstallerBase.h"

#include "bootloader/install/InstallFolders.h"

#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/PrintableText.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace Boot {

namespace {

// How the function names itself in its error texts.
const char kFunctionText[] =
    "bool Boot::ComponentInstallerBase::RecurseAndRemoveDirectory(const string&, const std::vector<const "
    "std::basic_string<char, std::char_traits<char>, std::allocator<char> > >&, Boot::InstallLog&, bool)";

// Files whose loss the running system survives only by keeping them: failing to delete them
// does not keep their folder from counting as emptied.
bool IsProtectedFile(const std::string& path) { return path == "/usr/lib/ldqnx.so.2" || path == "/bin/sh"; }

void Report(InstallLog& log, const std::string& text)
{
    log.WriteText(text);
    const bool lineEnd = !text.empty() && text.back() == '\n';
    std::cerr << Platform::PrintableText(lineEnd ? text.substr(0, text.size() - 1) : text) << (lineEnd ? "\n" : "")
              << std::flush;
}

}  // namespace

bool ComponentInstallerBase::RecurseAndRemoveDirectory(const std::string& directory,
                                                       const std::vector<std::string>& keep, InstallLog& log,
                                                       bool keepFiles)
{
    DIR* folder = Platform::DeviceFiles::OpenFolder(directory);
    if (!folder) {
        return false;
    }
    bool result;
    if (directory == CoreSystem::Utilities::WithoutTrailingSlashes(InstallFolders::System())) {
        keepFiles = true;
        result = false;
    } else {
        result = !keepFiles;
    }

    while (struct dirent* item = ::readdir(folder)) {
        std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string child = !directory.empty() && directory.back() == '/' ? directory + name : directory + "/" + name;
        struct stat info;
        if (Platform::DeviceFiles::Lstat(child, info) != 0) {
            result = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (std::find(keep.begin(), keep.end(), child) != keep.end()) {
                result = false;
            } else if (!RecurseAndRemoveDirectory(child, keep, log, false)) {
                result = false;
            }
        } else if (!keepFiles) {
            if (!CoreSystem::Utilities::RemoveFile(child)) {
                Report(log, std::string(kFunctionText) + " - Error removing " + child + ": " + std::strerror(errno) + "\n");
                if (!IsProtectedFile(child)) {
                    log.WriteText(std::string(kFunctionText) + " - Directory " + directory + " cannot be removed\n");
                    result = false;
                }
            }
        }
    }

    if (result && Platform::DeviceFiles::RemoveFolder(directory) != 0) {
        Report(log, std::string(kFunctionText) + " - Error removing directory " + directory + ": " +
                        std::strerror(errno) + "\n");
        result = false;
    }
    ::closedir(folder);
    return result;
}

void ComponentInstallerBase::CleanFileSystem(InstallLog& log, const std::vector<std::string>* extraKeep)
{
    ReportStart("Cleaning File System...");
    log.WriteLine("-- Cleaning File System --");

    std::vector<std::string> keep;
    if (extraKeep) {
        keep = *extraKeep;
    }
    for (const char* name : {".boot", "dev", "mnt", "proc", "tmp"}) {
        keep.push_back(InstallFolders::Base(name));
    }
    for (const char* name : {"map", "nvdata"}) {
        keep.push_back(InstallFolders::System(name));
    }
    RecurseAndRemoveDirectory(InstallFolders::Base(), keep, log, true);
    RemoveManifests(log);
}

}  // namespace Boot
