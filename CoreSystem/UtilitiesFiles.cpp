// File and directory helpers.

#include "CoreSystem/Utilities.h"

#include "CoreSystem/FileHandles.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "platform/DeviceTree.h"
#include "platform/PrintableText.h"

#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

namespace CoreSystem {

std::vector<std::string> files;

namespace {

namespace Files = Platform::DeviceFiles;

// The top of the walk as its device paths begin, and as the caller gave it.
std::string walkTop;
std::string walkGivenRoot;

std::string LowerCase(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

bool Utilities::IsDirectory(const std::string& path)
{
    struct stat info;
    return Files::Stat(path, info) == 0 && S_ISDIR(info.st_mode);
}

bool Utilities::CheckAccess(const std::string& path, int code)
{
    int mode = code == 0 ? R_OK : code == 1 ? W_OK : code == 2 ? X_OK : F_OK;
    return Files::Access(path, mode) == 0;
}

int Utilities::GetFileSize(const std::string& path)
{
    struct stat info;
    if (Files::Stat(path, info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_size);
}

bool Utilities::ChangeMode(const std::string& path, const std::string& modeText)
{
    mode_t mode = static_cast<mode_t>(std::strtol(modeText.c_str(), nullptr, 8));
    return Files::ChangeMode(path, mode) == 0;
}

bool Utilities::RemoveFile(const std::string& path)
{
    if (Files::Unlink(path) != 0) {
        return false;
    }
    if (Files::Access(path, F_OK) != 0) {
        return true;
    }
    return Files::Unlink(path) == 0;
}

int Utilities::SyncFile(const char* path)
{
    // Whatever stands there, the open does not wait (a FIFO would, for a writer).
    const DescriptorHandle file(Files::Open(path ? path : "", O_RDONLY | O_APPEND | O_NONBLOCK));
    if (!file) {
        return -1;
    }
    return Files::Sync(file.get());
}

bool Utilities::ReadWholeFile(const std::string& path, std::string& contents)
{
    const DescriptorHandle file(Files::OpenRegular(path, O_RDONLY | O_CLOEXEC));
    if (!file) {
        return false;
    }
    std::string read;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        read.append(buffer, static_cast<size_t>(got));
    }
    contents.swap(read);
    return true;
}

bool Utilities::CopyFile(const std::string& source, const std::string& destination, bool removeSource,
                         CopyProgressCallback callback, void* userData)
{
    struct stat info;
    if (Files::Stat(source, info) != 0) {
        return false;
    }
    const float size = static_cast<float>(info.st_size);

    std::unique_ptr<char[]> buffer(new char[4096]);
    StreamHandle in(Files::OpenStream(source, "rb"));
    // The copy is written through the device file calls themselves, opened as fopen's "wb" opens,
    // but never through a link standing at the destination.
    DescriptorHandle out(Files::OpenOwnFile(destination, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (!in || !out) {
        return false;
    }

    bool aborted = false;
    bool failed = false;
    size_t total = 0;
    int lastPercent = 0;
    for (;;) {
        size_t got = std::fread(buffer.get(), 1, 4096, in.get());
        if (got == 0) {
            failed = std::ferror(in.get()) != 0;
            break;
        }
        if (Files::WriteAll(out.get(), buffer.get(), got) != got) {
            failed = true;
            break;
        }
        if (callback) {
            total += got;
            float share = static_cast<float>(total) / size * 100.0f;
            int percent = static_cast<int>(static_cast<double>(share) + 0.5);
            if (percent != lastPercent) {
                if (!callback(percent, userData)) {
                    aborted = true;
                    break;
                }
                lastPercent = percent;
            }
        }
    }
    in.reset();
    if (out.Close() != 0) {
        failed = true;
    }

    if (SyncFile(destination.c_str()) != 0 || aborted || failed) {
        return false;
    }
    if (removeSource) {
        RemoveFile(source);
    }
    return true;
}

bool Utilities::FileExists(const std::string& path)
{
    if (!Files::Exists(path)) {
        // errno as the stat of the check left it.
        std::cout << "stat " << Platform::PrintableText(path) << " " << std::strerror(errno) << std::endl;
        return false;
    }
    return true;
}

std::string Utilities::QuoteShellArgument(const std::string& path)
{
    std::string quoted = "'";
    if (!path.empty() && path[0] == '-') {
        quoted += "./";
    }
    for (char c : path) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

void Utilities::RemoveRecursive(const std::string& path)
{
    RunSystemCommand("rm -rf " + QuoteShellArgument(path));
}

std::string Utilities::GetBaseName(const std::string& path)
{
    std::string copy = path;
    const char* result = ::basename(&copy[0]);
    return result ? std::string(result) : std::string();
}

std::string Utilities::GetDirName(const std::string& path)
{
    std::string copy = path;
    const char* result = ::dirname(&copy[0]);
    return result ? std::string(result) : std::string();
}

int Utilities::GetFilesRecursiveCallback(const Platform::DeviceTree::Entry& entry)
{
    struct stat target;
    // A link is never entered; one that leads to anything but a folder counts as the file it
    // leads to (looked up beneath the device root).
    const bool linkToFile =
        S_ISLNK(entry.info.st_mode) && Files::Stat(entry.devicePath, target) == 0 && !S_ISDIR(target.st_mode);
    if (S_ISREG(entry.info.st_mode) || linkToFile) {
        files.push_back(walkGivenRoot + entry.devicePath.substr(walkTop.size()));
    }
    return 0;
}

std::vector<std::string> Utilities::GetFilesRecursive(const std::string& root)
{
    files.clear();
    // The paths found are given back in the caller's form of the root.
    walkTop = Platform::NormalisePath(root);
    while (walkTop.size() > 1 && walkTop.back() == '/') {
        walkTop.pop_back();
    }
    walkGivenRoot = root;
    while (walkGivenRoot.size() > 1 && walkGivenRoot.back() == '/') {
        walkGivenRoot.pop_back();
    }
    if (walkTop == "/") {
        walkTop.clear();  // every device path below it keeps its leading slash
        if (walkGivenRoot == "/") {
            walkGivenRoot.clear();
        }
    }
    if (Platform::DeviceTree::Walk(root, GetFilesRecursiveCallback) != 0) {
        files.clear();
    }
    return files;
}

bool Utilities::MakeDirectories(const std::string& path)
{
    std::vector<std::string> pieces = Split(path, '/', false);
    if (pieces.empty()) {
        return false;
    }
    std::string level;
    for (const std::string& piece : pieces) {
        level += "/" + piece;
        if (IsDirectory(level)) {
            if (Files::Access(level, W_OK) != 0) {
                ChangeMode(level, "777");
            }
        } else if (Files::MakeFolder(level, 0777) != 0) {
            return false;
        }
    }
    return true;
}

bool Utilities::ListDirectory(const std::string& folder, std::vector<std::string>& output, const std::string& pattern,
                              bool caseSensitive)
{
    // In the order the folder lists its entries.
    DIR* listing = Files::OpenFolder(folder);
    if (!listing) {
        return false;
    }
    std::string wanted = caseSensitive ? pattern : LowerCase(pattern);
    // readdir ends the listing and a failure alike with null: only errno tells them apart, so a
    // folder that cannot be read to its end fails, leaving the output as it was, rather than
    // looking shorter.
    std::vector<std::string> found;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        std::string compared = caseSensitive ? name : LowerCase(name);
        if (std::strstr(compared.c_str(), wanted.c_str()) != nullptr && name != "." && name != "..") {
            found.push_back(name);
        }
        errno = 0;
    }
    const int listingError = errno;
    ::closedir(listing);
    errno = listingError;
    if (listingError != 0) {
        return false;
    }
    output.insert(output.end(), found.begin(), found.end());
    return true;
}

std::vector<std::string> Utilities::ListDirectory(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> output;
    ListDirectory(folder, output, pattern, true);
    return output;
}

}  // namespace CoreSystem
