// fuzz_seeds OUTPUT: writes the seed corpus of every fuzz target into OUTPUT/<target>/.

#include "Seeds.h"

#include "ScratchDevice.h"

#include <cstdio>
#include <filesystem>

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
    std::fprintf(stderr, "fuzz_seeds: %d seeds in %s\n", seeds.Count(), output.c_str());
    return 0;
}
