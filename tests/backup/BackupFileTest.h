#pragma once
// Fixture of the backup file tests: one backup file name in a fresh device root, with helpers
// that lay out its copies and link by hand and read back what the code left there.

#include "CoreSystem/BackupFile.h"
#include "tests/support/DeviceTest.h"

#include <cstdint>
#include <set>
#include <string>

namespace BackupTest {

class BackupFileTest : public TestSupport::DeviceTest {
protected:
    static constexpr const char* kFolder = "/fs/etfs/nvdata/lists";
    static constexpr const char* kPath = "/fs/etfs/nvdata/lists/favourites";

    void SetUp() override;

    static std::string CopyPath(int copy) { return std::string(kPath) + (copy == 0 ? "_0" : "_1"); }
    static std::string CopyName(int copy) { return copy == 0 ? "favourites_0" : "favourites_1"; }

    // The bytes of a copy file: counter and length as little-endian words, then the data.
    static std::string CopyBytes(uint32_t counter, uint32_t length, const std::string& data);
    static std::string CopyBytes(uint32_t counter, const std::string& data);

    // The link's text as stored; empty when there is no link.
    std::string LinkTarget() const;
    void MakeLink(const std::string& target) const;

    // The data a fresh object reads through OpenForRead; false when it refuses.
    bool ReadBack(std::string& data) const;

    // The names in the backup's folder, to show that nothing else was left there.
    std::set<std::string> Names() const;
};

}  // namespace BackupTest
