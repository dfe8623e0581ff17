// Throughput of the system CRC-32 beside zlib's crc32 and a plain read over the same 64 MiB
// buffer (a vectorised pass that loads every byte and does nearly nothing with it: what memory
// gives one core).

#include "CoreSystem/CRC32.h"
#include "CoreSystem/CRC32Engines.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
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

// Every byte loaded in 32-byte vectors and XORed into one of eight vector lanes (256 bytes a
// step), so that the loads are the only limit: what memory gives one core. On x86-64 the pass is
// built for AVX2 as well and picked at run time where the processor has it.
typedef uint64_t Vector __attribute__((vector_size(32)));

#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
uint64_t PlainPass(const std::vector<unsigned char>& buffer)
{
    constexpr size_t kLanes = 8;
    Vector lanes[kLanes] = {};
    const unsigned char* p = buffer.data();
    size_t at = 0;
    for (; at + sizeof(Vector) * kLanes <= buffer.size(); at += sizeof(Vector) * kLanes) {
        for (size_t lane = 0; lane < kLanes; ++lane) {
            Vector word;
            std::memcpy(&word, p + at + sizeof(Vector) * lane, sizeof word);
            lanes[lane] ^= word;
        }
    }
    uint64_t all = 0;
    for (; at < buffer.size(); ++at) {
        all ^= p[at];
    }
    for (const Vector& lane : lanes) {
        for (int i = 0; i < 4; ++i) {
            all ^= lane[i];
        }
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

// One timed pass, in bytes per second.
template <typename Pass>
double Throughput(Pass pass)
{
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pass());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return static_cast<double>(Buffer().size()) / took.count();
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto& buffer = Buffer();
    CoreSystem::CRC32 crc;
    // The best of several rounds, each pass of a round right after the other, so that the ratios
    // compare passes that met the same load of the machine.
    double system = 0;
    double portable = 0;
    double zlib = 0;
    double plain = 0;
    for (int round = 0; round < 9; ++round) {
        system = std::max(system, Throughput([&] { return crc.Compute(crc.StartValue(), buffer.data(), buffer.size()); }));
        plain = std::max(plain, Throughput([&] { return PlainPass(buffer); }));
        zlib = std::max(zlib, Throughput([&] { return crc32(0L, buffer.data(), static_cast<uInt>(buffer.size())); }));
        if (round < 3) {
            portable = std::max(portable, Throughput([&] {
                return CoreSystem::CRC32Engines::Portable(crc.StartValue(), buffer.data(), buffer.size());
            }));
        }
    }
    std::printf("CRC-32 over 64 MiB: system %.2f GB/s (%s), portable %.2f GB/s, zlib %.2f GB/s, plain read %.2f GB/s\n",
                system / 1e9, CoreSystem::CRC32Engines::Library() ? "ISA-L" : "portable", portable / 1e9, zlib / 1e9,
                plain / 1e9);
    std::printf("CRC-32 / plain read: ratio %.2f (target: at least 0.80)\n", system / plain);
    std::printf("CRC-32 / zlib crc32: ratio %.2f (target: at least 4.00)\n", system / zlib);
    return 0;
}
