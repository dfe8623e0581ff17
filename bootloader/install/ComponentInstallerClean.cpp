// Emptying folders with a keep list, and the file-system cleaner built on it.

#include "bootloader/install/ComponentInstallerBase.h"

#include "bootloader/install/InstallFolders.h"

#include "CoreSystem/Utilities.h"
#include "platform/DeviceRoot.h"
#include "platform/DeviceTree.h"
#include "platform/PrintableText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>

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
    std::cerr << Platform::PrintableTextKeepingLineEnd(text) << std::flush;
}

}  // namespace

bool ComponentInstallerBase::RecurseAndRemoveDirectory(const std::string& directory,
                                                       const std::vector<std::string>& keep, InstallLog& log,
                                                       bool keepFiles)
{
    namespace Tree = Platform::DeviceTree;
    // The tree is walked descriptor by descriptor (no link is followed, on the way to the folder
    // or below it); each entry is named as the caller's form of the folder names it.
    std::string top = Platform::NormalisePath(directory);
    while (top.size() > 1 && top.back() == '/') {
        top.pop_back();
    }
    const std::string given = !directory.empty() && directory.back() == '/' ? directory.substr(0, directory.size() - 1)
                                                                            : directory;
    const auto textOf = [&](const std::string& devicePath) {
        return devicePath.size() == top.size() ? directory
                                               : given + devicePath.substr(top == "/" ? 0 : top.size());
    };
    const auto folderOf = [](const std::string& devicePath) {
        const size_t slash = devicePath.rfind('/');
        return slash == 0 ? std::string("/") : devicePath.substr(0, slash);
    };
    const std::string base = CoreSystem::Utilities::WithoutTrailingSlashes(InstallFolders::System());
    // The base folder keeps its own files and is never removed; so does the top with keepFiles.
    const auto keepsFiles = [&](const std::string& devicePath) {
        return textOf(devicePath) == base || (keepFiles && devicePath == top);
    };
    const auto kept = [&](const std::string& text) { return std::find(keep.begin(), keep.end(), text) != keep.end(); };

    std::set<std::string> notEmptied;  // folders (device paths) that keep an entry
    bool result = false;
    const auto visit = [&](const Tree::Entry& entry) {
        const std::string text = textOf(entry.devicePath);
        const bool isTop = entry.devicePath == top;
        if (!S_ISDIR(entry.info.st_mode)) {
            if (!isTop && !keepsFiles(folderOf(entry.devicePath)) && Tree::Remove(entry) != 0) {
                Report(log, std::string(kFunctionText) + " - Error removing " + text + ": " + std::strerror(errno) + "\n");
                if (!IsProtectedFile(text)) {
                    log.WriteText(std::string(kFunctionText) + " - Directory " + textOf(folderOf(entry.devicePath)) +
                                  " cannot be removed\n");
                    notEmptied.insert(folderOf(entry.devicePath));
                }
            }
            return 0;  // a top that is no folder is not opened as one: nothing is removed
        }
        bool removed = false;
        if (isTop || !kept(text)) {
            removed = !keepsFiles(entry.devicePath) && notEmptied.erase(entry.devicePath) == 0;
            if (removed && Tree::Remove(entry) != 0) {
                Report(log, std::string(kFunctionText) + " - Error removing directory " + text + ": " +
                                std::strerror(errno) + "\n");
                removed = false;
            }
        }
        if (isTop) {
            result = removed;
        } else if (!removed) {
            notEmptied.insert(folderOf(entry.devicePath));
        }
        return 0;
    };
    // A kept folder is left as it stands, unread.
    const auto enter = [&](const Tree::Entry& folder) { return !kept(textOf(folder.devicePath)); };
    return Tree::Walk(directory, visit, enter) == 0 && result;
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
