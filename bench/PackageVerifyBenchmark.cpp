// The component check of an install package (VerifyComponentData) over 256 MiB of components,
// beside a plain read of the same file with zlib's crc32, in the same run. Prints the ratio of
// their times (target: at most 1.2) and the peak memory of the process (target: under 16 MiB,
// whatever the component sizes).
//
// The package is made in a temporary folder at the start and removed at the end.

#include "bench/TimeKeeper.h"
#include "bootloader/install/InstallPackage.h"
#include "bootloader/install/PackageSettings.h"
#include "platform/DeviceRoot.h"
#include "tools/ov1pack/PackageWriter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Path of the package under the device root; on the host the file lies at hostFolder + kPackage.
const char kPackage[] = "/package.ov1";
std::string hostFolder;
uint64_t packageBytes = 0;

// Writes length bytes of cheap pseudo-random data, block by block.
void WriteSource(const std::string& path, uint64_t length, uint64_t seed)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    // Shift-and-xor steps make a repeatable stream for each seed.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    while (length > 0) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last block may be partial: small.bin's 1024 bytes take only the first 1024 bytes of
        // a freshly filled 1 MiB block.
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, block.size() * sizeof(uint64_t)));
        file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
        length -= chunk;
    }
}

bool MakePackage()
{
    char pattern[] = "/tmp/package-verify-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        return false;
    }
    hostFolder = pattern;
    // Load below is given kPackage alone; this device root is what leads it to the file written at
    // hostFolder + kPackage.
    Platform::SetDeviceRoot(hostFolder);

    // 256 MiB in components of very different sizes: 128, 64, 32 and 31 MiB, then 1024 of 1 KiB.
    Ov1Pack::PackageWriter writer(Boot::PackageSettings::PackageKey());
    const uint64_t mib = 1u << 20;
    const uint64_t sizes[] = {128 * mib, 64 * mib, 32 * mib, 31 * mib};
    std::vector<std::string> sources;
    for (size_t i = 0; i < 4; ++i) {
        sources.push_back(hostFolder + "/source" + std::to_string(i) + ".bin");
        WriteSource(sources.back(), sizes[i], i + 1);
        writer.AddFile(static_cast<int32_t>(3 + i), 1, 0, sources.back());
    }
    WriteSource(hostFolder + "/small.bin", 1024, 99);
    std::ifstream smallFile(hostFolder + "/small.bin", std::ios::binary);
    std::string small(1024, '\0');
    smallFile.read(&small[0], 1024);
    // Only the first byte differs, holding i as a char, so it repeats every 256: i = 300 and i =
    // 44 give equal bytes.
    for (int i = 0; i < 1024; ++i) {
        small[0] = static_cast<char>(i);
        writer.AddBytes(15, i, 0, small);
    }
    std::string error;
    bool written = writer.Write(hostFolder + kPackage, error);
    // The sources go whether or not Write succeeded, so only the package stays in the folder.
    for (const std::string& source : sources) {
        std::remove(source.c_str());
    }
    std::remove((hostFolder + "/small.bin").c_str());
    if (!written) {
        std::fprintf(stderr, "cannot make the package: %s\n", error.c_str());
        return false;
    }
    packageBytes = std::filesystem::file_size(hostFolder + kPackage);
    return true;
}

void VerifyComponentData(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh package object in each iteration, so opening and loading are timed along with
        // the check.
        Boot::InstallPackage package("");
        package.Load(kPackage);
        if (!package.VerifyComponentData(nullptr)) {
            // The error marks the run, which TimeKeeper then leaves out, so no ratio is printed;
            // the break stops further iterations.
            state.SkipWithError("the component check failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packageBytes));
}

void ReadWithZlibCrc32(benchmark::State& state)
{
    // Reads in the block size the install package uses, so the two loops differ in the work done
    // per block.
    std::vector<unsigned char> block(Boot::InstallPackage::kReadBlockSize);
    const std::string path = hostFolder + kPackage;
    for (auto _ : state) {
        int file = ::open(path.c_str(), O_RDONLY);
        uLong crc = crc32(0L, Z_NULL, 0);
        ssize_t got = 0;
        while ((got = ::read(file, block.data(), block.size())) > 0) {
            crc = crc32(crc, block.data(), static_cast<uInt>(got));
        }
        ::close(file);
        // Keeps the result live, so the reads and sums are not optimised away.
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packageBytes));
}

}  // namespace

// Each runs for at least one second of iterations, reported in milliseconds.
BENCHMARK(VerifyComponentData)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ReadWithZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The package is made only after the flags are checked, so a bad flag exits before 256 MiB are
    // written.
    if (!MakePackage()) {
        return 1;
    }
    TimeKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto verify = reporter.times.find("VerifyComponentData");
    auto plain = reporter.times.find("ReadWithZlibCrc32");
    // The ratio needs both runs to have succeeded; the zero check keeps it from dividing by
    // nothing.
    if (verify != reporter.times.end() && plain != reporter.times.end() && plain->second > 0) {
        std::printf("Component check / plain read with zlib crc32: %.2f (target at most 1.2)\n",
                    verify->second / plain->second);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB; it is the peak of the whole
    // process, package making included.
    std::printf("Peak memory: %.1f MiB (target under 16 MiB)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);

    std::error_code code;
    std::filesystem::remove_all(hostFolder, code);
    return 0;
}
