// File and directory helpers.

#include "CoreSystem/Utilities.h"

#include "CoreSystem/FileHandles.h"
#include "platform/DeviceRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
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

std::string Host(const std::string& path) { return Platform::MapPath(path); }

// The walk hands host paths to its callback; they are given back in the caller's form.
std::string walkHostRoot;
std::string walkGivenRoot;
// Set for a walk that stays on the folders themselves (links to folders are not entered).
bool walkPhysical = false;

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
    return ::stat(Host(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Utilities::CheckAccess(const std::string& path, int code)
{
    int mode = code == 0 ? R_OK : code == 1 ? W_OK : code == 2 ? X_OK : F_OK;
    return ::access(Host(path).c_str(), mode) == 0;
}

int Utilities::GetFileSize(const std::string& path)
{
    struct stat info;
    if (::stat(Host(path).c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_size);
}

bool Utilities::ChangeMode(const std::string& path, const std::string& modeText)
{
    mode_t mode = static_cast<mode_t>(std::strtol(modeText.c_str(), nullptr, 8));
    return ::chmod(Host(path).c_str(), mode) == 0;
}

bool Utilities::RemoveFile(const std::string& path)
{
    std::string host = Host(path);
    if (::unlink(host.c_str()) != 0) {
        return false;
    }
    if (::access(host.c_str(), F_OK) != 0) {
        return true;
    }
    return ::unlink(host.c_str()) == 0;
}

int Utilities::SyncFile(const char* path)
{
    int descriptor = ::open(Host(path ? path : "").c_str(), O_RDONLY | O_APPEND);
    if (descriptor < 0) {
        return -1;
    }
    int result = ::fsync(descriptor);
    ::close(descriptor);
    return result;
}

bool Utilities::CopyFile(const std::string& source, const std::string& destination, bool removeSource,
                         CopyProgressCallback callback, void* userData)
{
    struct stat info;
    if (::stat(Host(source).c_str(), &info) != 0) {
        return false;
    }
    const float size = static_cast<float>(info.st_size);

    std::unique_ptr<char[]> buffer(new char[4096]);
    StreamHandle in(std::fopen(Host(source).c_str(), "rb"));
    StreamHandle out(std::fopen(Host(destination).c_str(), "wb"));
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
        if (std::fwrite(buffer.get(), 1, got, out.get()) != got) {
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
    // A write that only fails when the buffered rest goes out shows up in fclose.
    if (std::fclose(out.release()) != 0) {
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
    struct stat info;
    if (::stat(Host(path).c_str(), &info) != 0) {
        std::cout << "stat " << path << " " << std::strerror(errno) << std::endl;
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

int Utilities::GetFilesRecursiveCallback(const char* path, const struct stat*, int type, struct FTW*)
{
    struct stat target;
    // In a walk that does not follow links, a link to anything but a folder still counts as the
    // file it leads to, as it does when links are followed.
    const bool linkToFile = walkPhysical && type == FTW_SL && ::stat(path, &target) == 0 && !S_ISDIR(target.st_mode);
    if (type == FTW_F || linkToFile) {
        std::string entry = path;
        if (!walkHostRoot.empty() && entry.compare(0, walkHostRoot.size(), walkHostRoot) == 0) {
            entry = walkGivenRoot + entry.substr(walkHostRoot.size());
        }
        files.push_back(entry);
    }
    return 0;
}

std::vector<std::string> Utilities::GetFilesRecursive(const std::string& root)
{
    return GetFilesRecursive(root, true);
}

std::vector<std::string> Utilities::GetFilesRecursive(const std::string& root, bool followFolderLinks)
{
    files.clear();
    walkGivenRoot = root;
    walkHostRoot = Host(root);
    walkPhysical = !followFolderLinks;
    const int flags = FTW_MOUNT | FTW_DEPTH | (followFolderLinks ? 0 : FTW_PHYS);
    if (::nftw(walkHostRoot.c_str(), GetFilesRecursiveCallback, 64, flags) != 0) {
        files.clear();
    }
    walkHostRoot.clear();
    walkPhysical = false;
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
            if (::access(Host(level).c_str(), W_OK) != 0) {
                ChangeMode(level, "777");
            }
        } else if (::mkdir(Host(level).c_str(), 0777) != 0) {
            return false;
        }
    }
    return true;
}

bool Utilities::ListDirectory(const std::string& folder, std::vector<std::string>& output, const std::string& pattern,
                              bool caseSensitive)
{
    struct dirent** entries = nullptr;
    // scandir fails, rather than stopping short, when reading the folder fails.
    int count = ::scandir(Host(folder).c_str(), &entries, nullptr, nullptr);
    if (count <= 0) {
        if (entries) {
            std::free(entries);
        }
        return count == 0;
    }
    std::string wanted = caseSensitive ? pattern : LowerCase(pattern);
    for (int i = 0; i < count; ++i) {
        std::string name = entries[i]->d_name;
        std::string compared = caseSensitive ? name : LowerCase(name);
        if (std::strstr(compared.c_str(), wanted.c_str()) != nullptr && name != "." && name != "..") {
            output.push_back(name);
        }
        std::free(entries[i]);
    }
    std::free(entries);
    return true;
}

std::vector<std::string> Utilities::ListDirectory(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> output;
    ListDirectory(folder, output, pattern, true);
    return output;
}

}  // namespace CoreSystem
