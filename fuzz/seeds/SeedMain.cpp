// fuzz_seeds OUTPUT: writes the seed corpus of every fuzz target into OUTPUT/<target>/, with the
// inputs of past findings (fuzz/regressions/<target>/<name>, kept as they were found) beside the
// made seeds as regression-<name>, so that every fuzz pass runs them again first.

#include "fuzz/seeds/Seeds.h"

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"
#include "tests/support/HostFiles.h"

#include <cstdio>
#include <filesystem>

namespace {

void RegressionSeeds(FuzzSeeds::SeedWriter& seeds, const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& target : std::filesystem::directory_iterator(folder, error)) {
        if (!target.is_directory()) {
            continue;
        }
        for (const auto& input : std::filesystem::directory_iterator(target.path(), error)) {
            if (input.is_regular_file()) {
                seeds.Add(target.path().filename().string(), "regression-" + input.path().filename().string(),
                          TestSupport::ReadHostFile(input.path().string()));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const std::string output = std::filesystem::absolute(argv[1]).string();
    // Packages, state files and registries are made on a scratch device, as the targets read them.
    Fuzz::ScratchDevice::Start("seeds");
    FuzzSeeds::SeedWriter seeds(output);
    FuzzSeeds::PackageSeeds(seeds);
    FuzzSeeds::ArchiveSeeds(seeds);
    FuzzSeeds::TextSeeds(seeds);
    FuzzSeeds::FirmwareSeeds(seeds);
    FuzzSeeds::MessageSeeds(seeds);
    FuzzSeeds::SharedDataSeeds(seeds);
    FuzzSeeds::RadioSeeds(seeds);
    FuzzSeeds::DeviceSeeds(seeds);
    RegressionSeeds(seeds, FUZZ_REGRESSIONS_FOLDER);
    std::fprintf(stderr, "fuzz_seeds: %d seeds in %s\n", seeds.Count(), output.c_str());
    return 0;
}
