#pragma once
// Where the seed tool puts its seeds: one folder per fuzz target below the output folder, one
// file per seed.

#include <cstdint>
#include <string>
#include <vector>

namespace FuzzSeeds {

class SeedWriter {
public:
    explicit SeedWriter(std::string folder) : folder_(std::move(folder)) {}

    void Add(const std::string& target, const std::string& name, const std::string& bytes);
    void Add(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes);
    int Count() const { return count_; }

private:
    std::string folder_;
    int count_ = 0;
};

}  // namespace FuzzSeeds
