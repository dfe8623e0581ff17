// Throughput of the system CRC-32 beside zlib's crc32 over the same 64 MiB buffer.

#include "CoreSystem/CRC32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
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

BENCHMARK_MAIN();
