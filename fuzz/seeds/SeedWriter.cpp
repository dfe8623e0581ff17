/*
 * Writes each seed to folder/target/name through Fuzz::WriteHostFile and counts it; the
 * byte-vector overload copies the bytes into a string first.
 */
#include "fuzz/seeds/SeedWriter.h"

#include "fuzz/support/FuzzChecks.h"

namespace FuzzSeeds {

void SeedWriter::Add(const std::string& target, const std::string& name, const std::string& bytes)
{
    Fuzz::WriteHostFile(folder_ + "/" + target + "/" + name, bytes);
    ++count_;
}

void SeedWriter::Add(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    Add(target, name, std::string(bytes.begin(), bytes.end()));
}

}  // namespace FuzzSeeds
