#pragma once
// Makes the listings of one host folder fail as a failing file system does: while a
// FailingListing lives, readdir() on that folder gives its first entries, then ends with EIO,
// and scandir() of it fails with EIO. Linked into a test program, this file's readdir() and
// scandir() stand in for the C library's (the product's code calls them by those names) and pass
// every other call on.

#include <string>

namespace TestSupport {

class FailingListing {
public:
    // The folder is a host path; entriesFirst entries ("." and ".." count) are read before the
    // failure.
    FailingListing(const std::string& hostFolder, int entriesFirst);
    ~FailingListing();
    FailingListing(const FailingListing&) = delete;
    FailingListing& operator=(const FailingListing&) = delete;
};

}  // namespace TestSupport
