#pragma once
// Static helpers of the core services: the base folder and its sub-folders, file and directory
// helpers, processes, time, text and encodings. They report failure through their results and
// never throw.
//
// Paths here are device paths ("/fs/etfs/app/..."); every file-system call goes through the
// platform layer, which maps them into the device root on the host.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>
#include <vector>

struct evp_pkey_st;

namespace Platform {
namespace DeviceTree {
struct Entry;
}  // namespace DeviceTree
}  // namespace Platform

namespace CoreSystem {

// Filled by GetFilesRecursive through its walk callback; keeps its content until the next walk.
extern std::vector<std::string> files;

class Utilities {
public:
    // ---- Base folder and path builders -------------------------------------------------
    // The base folder is AUTOLOADPATH (read on every call), "/fs/etfs/" when unset. Each builder
    // strips the leading slashes of the caller's name (in place) and appends it to its folder.
    static std::string& StripLeadingSlashes(std::string& name);
    // The path without its trailing slashes; "/" and the empty path stay as they are.
    static std::string WithoutTrailingSlashes(std::string path);
    static std::string GetAutoloadPath(std::string& name);
    static std::string GetSystemPath(std::string& name);
    static std::string GetUpdatePath(std::string& name);
    static std::string GetOSPath(std::string& name);
    static std::string GetMapPath(std::string& name);
    static std::string GetTempPath(std::string& name);
    static std::string GetNVDataPath(std::string& name);
    static std::string GetScriptPath(std::string& name);
    static std::string GetConfigPath(std::string& name);
    static std::string GetCurrentConfigPath(std::string& name);
    static std::string GetCustomerExtensionsPath(std::string& name);
    static std::string GetAppPath(std::string& name);
    static std::string GetVarRunPath(std::string& name);
    static std::string GetTmpPath(std::string& name);
    static std::string GetSDCardPath(std::string& name);
    // The folder for a file-location code (1 stick, 2 SD card, 3 scripts, 4 a system file, 5
    // customer extensions); the empty string for any other code.
    static std::string GetLocationPath(int location, const std::string& name);

    // ---- Files and directories -----------------------------------------------------------
    using CopyProgressCallback = bool (*)(int percent, void* userData);

    static bool IsDirectory(const std::string& path);
    // code 0 read, 1 write, 2 execute, anything else existence.
    static bool CheckAccess(const std::string& path, int code);
    static int GetFileSize(const std::string& path);
    static bool ChangeMode(const std::string& path, const std::string& modeText);
    static bool RemoveFile(const std::string& path);
    static int SyncFile(const char* path);
    // The whole content of a file, read through the device file calls; false (errno set) when
    // it cannot be opened or read to its end. Only a regular file is read, and the open never
    // waits (DeviceFiles::OpenRegular).
    static bool ReadWholeFile(const std::string& path, std::string& contents);

    // Replaces the file at the path whole: the bytes go to a fresh file beside it (created with
    // O_EXCL | O_NOFOLLOW, the mode reduced by the umask), are written out completely and synced,
    // and that file is renamed over the path; then the folder is synced. The path holds either
    // its old content or all the new bytes, and a link or file standing at the path is replaced,
    // never followed. False on any failure before the rename, with the fresh file removed and
    // errno telling why; false too when the folder's sync after the rename failed: the path then
    // holds the new bytes, but a power cut may still bring the old ones back.
    using WriteFunction = ssize_t (*)(int descriptor, const void* data, size_t length);
    static bool ReplaceFile(const std::string& path, const void* data, size_t length, mode_t mode);
    // The same through the given write call (tests hand in short or interrupted writes).
    static bool ReplaceFile(const std::string& path, const void* data, size_t length, mode_t mode,
                            WriteFunction write);
    // Every replace first removes the fresh files that writers of the same path left when they
    // died before renaming them (named "<path>.tmp<process id>.<n>"); those of live
    // processes stay. This does the same without a write, for a file that is being removed.
    // False, with errno, when the folder could not be listed to its end.
    static bool RemoveDeadWritersFiles(const std::string& path);
    // Renames a file over the path (a link or file standing there is replaced, never followed),
    // then syncs the folder so that the new name lasts. False, with errno, when the rename fails
    // or the folder's sync does (the new name then stands, but may not survive a power cut).
    static bool RenameFile(const std::string& from, const std::string& to);

    static bool CopyFile(const std::string& source, const std::string& destination, bool removeSource,
                         CopyProgressCallback callback, void* userData);
    // Whether something stands at the path, links followed (Platform::DeviceFiles::Exists: a
    // dangling link does not count); when nothing does, a line "stat <path> <reason>" goes to
    // standard output.
    static bool FileExists(const std::string& path);
    static void RemoveRecursive(const std::string& path);
    static std::string GetBaseName(const std::string& path);
    static std::string GetDirName(const std::string& path);
    // Every file below the root, depth first, each folder's entries in the order it yields them
    // (Platform::DeviceTree::Walk: no link on the way to the root, no link below it, and no other
    // file system is entered, so every file is found under its folders' own names; a link to a
    // file counts as a file). Empty for a missing root or a walk that failed.
    static std::vector<std::string> GetFilesRecursive(const std::string& root);
    static int GetFilesRecursiveCallback(const Platform::DeviceTree::Entry& entry);
    static bool MakeDirectories(const std::string& path);
    // False, with errno and the output list unchanged, when the folder cannot be read whole (a
    // missing folder gives ENOENT); an error in the middle of the listing is no end of the folder.
    static bool ListDirectory(const std::string& folder, std::vector<std::string>& output, const std::string& pattern,
                              bool caseSensitive);
    static std::vector<std::string> ListDirectory(const std::string& folder, const std::string& pattern);

    // Quotes a path for the shell so that every character of it is taken literally and it can
    // never be read as an option: 'it'\''s' style quoting, with "./" before a relative path that
    // starts with "-". Every path put into a shell command goes through here.
    static std::string QuoteShellArgument(const std::string& path);

    // ---- Processes and waiting -------------------------------------------------------------
    static int maxargc;

    static int RunSystemCommand(const std::string& command);
    static std::string RunCommandForOutput(const std::string& command);
    static int Spawn(int mode, const char* path, char* const argv[]);
    static int SpawnAtPriority(int mode, const char* path, char* const argv[], int priority);
    static void BuildArgv(char** argv, int count, ...);
    static bool WaitFor(const std::string& path, int seconds);
    static int WaitReadable(int descriptor, int milliseconds);

    // ---- Time ---------------------------------------------------------------------------------
    static double GetMonotonicSeconds();
    static uint64_t GetMonotonicMilliseconds();
    static timespec* GetDeadline(timespec* out, int milliseconds);
    static uint64_t PrintElapsedMilliseconds(const std::string& label, uint64_t start);
    static double PrintElapsedSeconds(const std::string& label, double start);
    static unsigned Interpolate(unsigned end, unsigned start, unsigned percent);

    // ---- RSA with a key given as PEM text ------------------------------------------------------
    // The key text is a NUL-terminated PEM text of an unencrypted RSA private key. Padding is
    // PKCS #1 v1.5 both ways; with a 1024-bit key a block is 128 bytes and a message at most 117.
    // The key from CreateRSAFromPEM is freed with EVP_PKEY_free; null on failure (with a line on
    // standard output). Decrypt and encrypt return the bytes written to output, or -1; the output
    // must hold at least the key size in bytes.
    static evp_pkey_st* CreateRSAFromPEM(const char* keyText);
    static int RSAPrivateDecrypt(const unsigned char* input, int inputLength, const char* keyText,
                                 unsigned char* output);
    static int RSAPublicEncrypt(const unsigned char* input, int inputLength, const char* keyText,
                                unsigned char* output);

    // ---- Encodings and text -------------------------------------------------------------------
    static std::string base64Chars;

    static std::string Base64Encode(const char* data, int length);
    static std::string Base64Decode(const std::string& text);
    static int Inflate(std::istream& input, std::ostream& output);
    static void HexDump(const char* data, unsigned length, const std::string& title);
    static void Split(const std::string& text, char delimiter, std::vector<std::string>& output, bool keepEmpty);
    static std::vector<std::string> Split(const std::string& text, char delimiter, bool keepEmpty);
    static std::string GetImagePath(int number);
    static std::string GetBinaryDataImagePath(int number);
    static char* DuplicateString(const char* text);
    static char* CopyString(char* destination, const char* source, int size);

    // Puts the process's character type (LC_CTYPE) on a UTF-8 locale, so that file names outside
    // ASCII pass between archives, the file system and the tools unchanged: "C.UTF-8" or a
    // similar one, else the environment's locale when it is UTF-8. Programs call it first thing
    // in main. False, with a line on standard output, when no UTF-8 locale is there; the
    // character type is then left as it was.
    static bool UseUtf8CharacterType();
};

}  // namespace CoreSystem
