#include "tests/support/FailingListing.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// No <dirent.h> here: with 64-bit file offsets it renames readdir to readdir64, and this file
// defines both names. Both take and give pointers only.
extern "C" int dirfd(void* listing);

namespace {

// Plain storage: the rule is read inside readdir(), which may run before and after any
// constructor or destructor of the test program.
char failingFolder[PATH_MAX];
bool armed = false;
int entriesFirst = 0;
// The listing being counted, and its entries read so far.
void* counted = nullptr;
int entriesRead = 0;

bool SameFolder(const char* hostPath)
{
    char real[PATH_MAX];
    return armed && hostPath != nullptr && ::realpath(hostPath, real) != nullptr && std::strcmp(real, failingFolder) == 0;
}

bool ListingFails(void* listing)
{
    if (!armed) {
        return false;
    }
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd(listing));
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) {
        return false;
    }
    path[length] = '\0';
    if (std::strcmp(path, failingFolder) != 0) {
        return false;
    }
    if (listing != counted) {
        counted = listing;
        entriesRead = 0;
    }
    return entriesRead++ >= entriesFirst;
}

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using ReadFunction = void* (*)(void*);
using ScanFunction = int (*)(const char*, void*, void*, void*);

void* Read(void* listing, const char* name)
{
    static ReadFunction plain = Next<ReadFunction>("readdir");
    static ReadFunction wide = Next<ReadFunction>("readdir64");
    if (ListingFails(listing)) {
        errno = EIO;
        return nullptr;
    }
    return (std::strcmp(name, "readdir") == 0 ? plain : wide)(listing);
}

int Scan(const char* folder, void* list, void* filter, void* compare, const char* name)
{
    static ScanFunction plain = Next<ScanFunction>("scandir");
    static ScanFunction wide = Next<ScanFunction>("scandir64");
    if (SameFolder(folder)) {
        errno = EIO;
        return -1;
    }
    return (std::strcmp(name, "scandir") == 0 ? plain : wide)(folder, list, filter, compare);
}

}  // namespace

namespace TestSupport {

FailingListing::FailingListing(const std::string& hostFolder, int entries)
{
    if (::realpath(hostFolder.c_str(), failingFolder) == nullptr) {
        std::snprintf(failingFolder, sizeof failingFolder, "%s", hostFolder.c_str());
    }
    entriesFirst = entries;
    counted = nullptr;
    armed = true;
}

FailingListing::~FailingListing() { armed = false; }

}  // namespace TestSupport

extern "C" void* readdir(void* listing) { return Read(listing, "readdir"); }
extern "C" void* readdir64(void* listing) { return Read(listing, "readdir64"); }
extern "C" int scandir(const char* folder, void* list, void* filter, void* compare)
{
    return Scan(folder, list, filter, compare, "scandir");
}
extern "C" int scandir64(const char* folder, void* list, void* filter, void* compare)
{
    return Scan(folder, list, filter, compare, "scandir64");
}
