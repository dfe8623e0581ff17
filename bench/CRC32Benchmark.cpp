// Throughput of the system CRC-32 beside zlib's crc32 over the same 64 MiB buffer.

#include "CoreSystem/CRC32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const std::vector<unsigned char>& Buffer()
{
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> bytes(64u << 20);
        std::mt19937 random(7);
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(random());
        }
        return bytes;
    }();
    return buffer;
}

void SystemCrc32(benchmark::State& state)
{
    const auto& buffer = Buffer();
    CoreSystem::CRC32 crc;
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc.Compute(crc.StartValue(), buffer.data(), buffer.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}

void ZlibCrc32(benchmark::State& state)
{
    const auto& buffer = Buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0L, buffer.data(), static_cast<uInt>(buffer.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}

}  // namespace

BENCHMARK(SystemCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCrc32)->Unit(benchmark::kMillisecond);

// Best of several timed passes, in bytes per second.
template <typename Pass>
double BestThroughput(Pass pass)
{
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(pass());
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, static_cast<double>(Buffer().size()) / took.count());
    }
    return best;
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto& buffer = Buffer();
    CoreSystem::CRC32 crc;
    double system = BestThroughput([&] { return crc.Compute(crc.StartValue(), buffer.data(), buffer.size()); });
    double zlib = BestThroughput([&] { return crc32(0L, buffer.data(), static_cast<uInt>(buffer.size())); });
    std::printf("CRC-32 over 64 MiB: system %.2f GB/s, zlib %.2f GB/s, ratio %.2f (target: at least 1.00)\n",
                system / 1e9, zlib / 1e9, system / zlib);
    return 0;
}
