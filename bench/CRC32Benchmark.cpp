// Throughput of the system CRC-32 beside zlib's crc32 and a plain read over the same 64 MiB
// buffer (a pass that loads every word and does nearly nothing with it: what memory gives one core).

#include "CoreSystem/CRC32.h"
#include "CoreSystem/CRC32Engines.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Every 64-bit word XORed into one of sixteen lanes (two cache lines a step), so that the loads
// are the only limit.
uint64_t PlainPass(const std::vector<unsigned char>& buffer)
{
    constexpr size_t kLanes = 16;
    uint64_t lanes[kLanes] = {};
    const unsigned char* p = buffer.data();
    for (size_t at = 0; at + 8 * kLanes <= buffer.size(); at += 8 * kLanes) {
        for (size_t lane = 0; lane < kLanes; ++lane) {
            uint64_t word;
            std::memcpy(&word, p + at + 8 * lane, sizeof word);
            lanes[lane] ^= word;
        }
    }
    uint64_t all = 0;
    for (uint64_t lane : lanes) {
        all ^= lane;
    }
    return all;
}

void PortableCrc32(benchmark::State& state)
{
    const auto& buffer = Buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CoreSystem::CRC32Engines::Portable(0xFFFFFFFFu, buffer.data(), buffer.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}

void PlainRead(benchmark::State& state)
{
    const auto& buffer = Buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainPass(buffer));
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
BENCHMARK(PortableCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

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
    double portable = BestThroughput(
        [&] { return CoreSystem::CRC32Engines::Portable(crc.StartValue(), buffer.data(), buffer.size()); });
    double zlib = BestThroughput([&] { return crc32(0L, buffer.data(), static_cast<uInt>(buffer.size())); });
    double plain = BestThroughput([&] { return PlainPass(buffer); });
    std::printf("CRC-32 over 64 MiB: system %.2f GB/s (%s), portable %.2f GB/s, zlib %.2f GB/s, plain read %.2f GB/s\n",
                system / 1e9, CoreSystem::CRC32Engines::Library() ? "ISA-L" : "portable", portable / 1e9, zlib / 1e9,
                plain / 1e9);
    std::printf("CRC-32 / plain read: ratio %.2f (target: at least 0.80)\n", system / plain);
    std::printf("CRC-32 / zlib crc32: ratio %.2f (target: at least 4.00)\n", system / zlib);
    return 0;
}
