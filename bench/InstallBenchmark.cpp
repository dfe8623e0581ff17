// The time of an install of 256 MiB of file-tree data (an OS component of many small files and a
// few large ones), each case beside references timed in the same run.
//
// InstallPackageFile: the install driver installs the package into a device root, with every
// check of the package (signature and the CRC-32 of its data) and the installer's own work on the
// tree (the mode walk, and the sync that makes the files durable). BsdtarExtract: "bsdtar -xzf" of
// the same tar.gz. Targets: the install at most 0.8 of bsdtar's time (the mean of each one's runs),
// and the peak memory of this process under 64 MiB.
//
// ProgramInstallScreen: the whole program. build/bin/bootloader boots a simulated device (an M2
// with an 800 x 480 panel, device time 1000 times faster than real time) that finds the package as
// "update.ov1" in its base folder, installs it with the loading screen drawn at every progress
// report, shows the result and switches itself off; its time runs from its start to its exit. Its
// references are timed in the same run, taken in turn with its boots (the program, the program
// saving frames, bsdtar -xzf + sync, igzip -dc, bsdtar -xf + sync, then the program again), so a
// busy machine weighs on all of them alike; each figure is the median of its runs.
// - "bsdtar -xzf + sync": bsdtar -xzf of the tar.gz, then the sync the program ends its install
//   with (the extracted folder opened, syncfs on it, closed), so that both sides pay for reaching
//   the disk. Target: the program at most 0.5 of its time.
// - The floor, the larger of "igzip -dc" of the tar.gz into /dev/null (inflating the data and
//   nothing else) and "bsdtar -xf" of the uncompressed tar followed by the same sync (writing the
//   files and nothing else). Target: the program at most the floor (ratio 1.0).
// - The program with every posted frame saved as PNG (DEVICE_FRAMES_DIR). Target: at most 1.5 of
//   the program's time without.
// The program's peak memory over its boots: under 64 MiB.
//
// System calls per installed file: one more boot of the program, under "strace -f -c", not
// timed; the calls of all its threads divided by the number of files in the tree, with the most
// frequent calls, and the same for bsdtar -xzf. Not counted when strace is missing, and without
// igzip the floor is not measured.
//
// Every figure is printed as it is measured and again at the end in a table with its verdict; a
// missed target is reported, not a failure. The tree, its tar.gz, its tar and the package are made
// in a temporary folder at the start and removed at the end. --install_mib=N makes a smaller tree,
// --install_iterations=N runs each case N times (5 by default), --install_program=PATH boots that
// program instead of this build's bootloader.

#include "bench/FigureTable.h"
#include "bench/HostCommand.h"
#include "bench/SystemCallCount.h"
#include "bench/TimeKeeper.h"
#include "bench/TreeRemoval.h"
#include "bootloader/install/InstallerManager.h"
#include "bootloader/install/PackageSettings.h"
#include "platform/DeviceRoot.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/FactoryData.h"
#include "tools/ov1pack/FolderArchive.h"
#include "tools/ov1pack/PackageWriter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kPackage[] = "/mnt/stick/bench.ov1";
const char kOSFolder[] = "/fs/etfs/os";

uint64_t treeMiB = 256;
int iterations = 5;
std::string workFolder;    // host: the temporary folder of the run
std::string tarball;       // host: the tree as tar.gz
std::string plainTar;      // host: the same tar, uncompressed
std::string bsdtarFolder;  // host: where bsdtar extracts
std::string program = BOOTLOADER_PROGRAM;  // --install_program=PATH boots another build
std::string programTemplate;  // host: a fresh device for the program's boots, copied for each
std::string programDevice;    // host: the device root of the program's boot
std::string bsdtar, igzip, strace;  // host: the reference tools, empty when one is missing
uint64_t treeBytes = 0;
size_t treeFiles = 0;
long programPeakKiB = 0;
long installPeakKiB = 0;  // this process's peak over the install driver's runs
size_t programFrames = 0;

// The seconds of each run of the whole-program case and of its references.
struct ProgramRuns {
    std::vector<double> program, framesSaved, bsdtarSynced, inflateOnly, plainTarSynced;
} runs;

// Cheap data that compresses about as well as programs and libraries do: runs of words from a
// small vocabulary mixed with runs of noise.
class DataSource {
public:
    explicit DataSource(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    void Fill(std::vector<char>& block)
    {
        // Lengths are the views' own: one word is four NUL bytes.
        static const std::string_view kWords[] = {"load ", "store ", "branch ", "call ", "return ", "r0, ",
                                                  "r1, ", "0x0000", "sp", "lr\n", "push {", "pop {",
                                                  std::string_view("\0\0\0\0", 4), "mov "};
        size_t at = 0;
        while (at < block.size()) {
            uint64_t word = Next();
            size_t run = 64 + (word & 1023);
            if ((word >> 16) % 3 == 0) {
                for (size_t i = 0; i < run && at < block.size(); i += 8) {
                    uint64_t noise = Next();
                    for (int b = 0; b < 8 && at < block.size(); ++b) {
                        block[at++] = static_cast<char>(noise >> (8 * b));
                    }
                }
            } else {
                for (size_t i = 0; i < run && at < block.size();) {
                    std::string_view text = kWords[Next() % (sizeof kWords / sizeof kWords[0])];
                    for (size_t c = 0; c < text.size() && at < block.size(); ++c, ++i) {
                        block[at++] = text[c];
                    }
                }
            }
        }
    }

    uint64_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

private:
    uint64_t state_;
};

bool WriteData(const fs::path& path, uint64_t length, DataSource& source, std::vector<char>& block)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    while (length > 0 && file) {
        source.Fill(block);
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, block.size()));
        file.write(block.data(), static_cast<std::streamsize>(chunk));
        length -= chunk;
    }
    return static_cast<bool>(file);
}

// Half the bytes in four large files, half in small files of 1 to 64 KiB, 64 to a folder.
bool MakeTree(const fs::path& root)
{
    const uint64_t total = treeMiB << 20;
    DataSource source(7);
    std::vector<char> block(1 << 20);
    fs::create_directories(root / "lib");
    for (int i = 0; i < 4; ++i) {
        if (!WriteData(root / "lib" / ("large" + std::to_string(i) + ".so"), total / 8, source, block)) {
            return false;
        }
        treeBytes += total / 8;
        ++treeFiles;
    }
    uint64_t left = total - 4 * (total / 8);
    std::vector<char> small(64 << 10);
    for (size_t n = 0; left > 0; ++n) {
        fs::path folder = root / "bin" / ("group" + std::to_string(n / 64));
        if (n % 64 == 0) {
            fs::create_directories(folder);
        }
        uint64_t size = std::min<uint64_t>(left, 1024 + source.Next() % (63 << 10));
        if (!WriteData(folder / ("tool" + std::to_string(n)), size, source, small)) {
            return false;
        }
        left -= size;
        treeBytes += size;
        ++treeFiles;
    }
    return true;
}

// The tar.gz inflated into a plain tar, once, for the reference that writes the files only.
bool Uncompress(const std::string& from, const std::string& to)
{
    gzFile in = gzopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    bool good = in && out;
    std::vector<char> block(1 << 20);
    while (good) {
        const int got = gzread(in, block.data(), static_cast<unsigned>(block.size()));
        if (got <= 0) {
            good = got == 0;
            break;
        }
        good = std::fwrite(block.data(), 1, static_cast<size_t>(got), out) == static_cast<size_t>(got);
    }
    if (in) {
        good = gzclose(in) == Z_OK && good;
    }
    if (out) {
        good = std::fclose(out) == 0 && good;
    }
    return good;
}

bool Prepare()
{
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/install-bench-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        return false;
    }
    workFolder = pattern;
    const fs::path tree = fs::path(workFolder) / "tree";
    tarball = workFolder + "/tree.tar.gz";
    plainTar = workFolder + "/tree.tar";
    bsdtarFolder = workFolder + "/bsdtar";
    if (!MakeTree(tree)) {
        std::fprintf(stderr, "cannot make the tree in %s\n", tree.c_str());
        return false;
    }

    std::string error;
    std::FILE* out = std::fopen(tarball.c_str(), "wb");
    bool packed = out && Ov1Pack::FolderArchive::Pack(
                             tree.string(),
                             [out](const void* data, size_t length) { return std::fwrite(data, 1, length, out) == length; },
                             error);
    if (out) {
        packed = std::fclose(out) == 0 && packed;
    }
    RemoveTree(tree.string());
    if (!packed) {
        std::fprintf(stderr, "cannot pack the tree: %s\n", error.c_str());
        return false;
    }
    if (!Uncompress(tarball, plainTar)) {
        std::fprintf(stderr, "cannot inflate %s into %s\n", tarball.c_str(), plainTar.c_str());
        return false;
    }

    // The device: an M2 with the default factory identity (hardware family 1).
    Platform::SetDeviceRoot(workFolder + "/device");
    setenv("DEVICEFAMILY", "M2", 1);
    Platform::InstallCoreHardware();
    fs::create_directories(Platform::MapPath("/mnt/stick"));
    fs::create_directories(Platform::MapPath("/fs/etfs"));

    Ov1Pack::PackageWriter writer(Boot::PackageSettings::PackageKey());
    writer.SetHardwareFamily(1);
    writer.AddFile(3, 1, 0, tarball);
    if (!writer.Write(Platform::MapPath(kPackage), error)) {
        std::fprintf(stderr, "cannot make the package: %s\n", error.c_str());
        return false;
    }

    // The program's device: the default factory identity (display type 1) and a formatted flash.
    programTemplate = workFolder + "/program-template";
    programDevice = workFolder + "/program-device";
    Platform::SetDeviceRoot(programTemplate);
    Platform::FactoryData data;
    bool saved = data.Save(error);
    fs::create_directories(Platform::MapPath("/fs/etfs"));
    fs::create_directories(Platform::MapPath("/mnt/stick"));
    Platform::SetDeviceRoot(workFolder + "/device");
    if (!saved) {
        std::fprintf(stderr, "cannot write the factory identity: %s\n", error.c_str());
        return false;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The sync the program ends its install of a tree with: the folder opened, its file system
// written out, the folder closed.
bool SyncTree(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = ::syncfs(descriptor) == 0;
    return ::close(descriptor) == 0 && synced;
}

// bsdtar with the option ("-xzf", "-xf") on the archive into a fresh folder, then the program's
// sync of it when synced is set. The seconds, or a negative number when it failed.
double TimeBsdtar(const char* option, const std::string& archive, bool synced)
{
    RemoveTree(bsdtarFolder);
    fs::create_directories(bsdtarFolder);
    ::sync();  // each side starts with nothing of another's left to write back
    HostCommand command;
    command.words = {bsdtar, option, archive, "-C", bsdtarFolder};
    command.outputPath = workFolder + "/bsdtar.log";
    const auto start = Clock::now();
    const bool succeeded = RunHostCommand(command).succeeded && (!synced || SyncTree(bsdtarFolder));
    const double seconds = Seconds(start);
    return succeeded ? seconds : -1;
}

// The inflate of the package's data alone: igzip -dc of the tar.gz into /dev/null.
double TimeInflate()
{
    ::sync();
    HostCommand command;
    command.words = {igzip, "-dc", tarball};
    command.outputOnly = true;
    const CommandResult result = RunHostCommand(command);
    return result.succeeded ? result.seconds : -1;
}

void InstallPackageFile(benchmark::State& state)
{
    // The peak of the installs alone: not what making the tree and its package took before.
    ForgetOwnPeakMemory();
    for (auto _ : state) {
        RemoveTree(Platform::MapPath(kOSFolder));
        ::sync();  // each side starts with nothing of the other's left to write back
        auto start = Clock::now();
        Boot::InstallerManager manager(nullptr);
        int status = manager.InstallPackageFile(kPackage);
        state.SetIterationTime(Seconds(start));
        if (status != 1) {
            state.SkipWithError(("the install returned " + std::to_string(status)).c_str());
            break;
        }
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    installPeakKiB = usage.ru_maxrss;
    state.counters["files"] = static_cast<double>(treeFiles);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * treeBytes));
}

const char kNoBsdtar[] = "bsdtar failed or is missing (Debian package libarchive-tools)";

void BsdtarExtract(benchmark::State& state)
{
    for (auto _ : state) {
        const double seconds = TimeBsdtar("-xzf", tarball, false);
        if (seconds < 0) {
            state.SkipWithError(kNoBsdtar);
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * treeBytes));
}

std::string Tail(const std::string& path, size_t length)
{
    std::ifstream log(path);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return text.size() > length ? text.substr(text.size() - length) : text;
}

// One boot of the program on a fresh copy of the device with the package as the base folder's
// "update.ov1" (a link to the package: the install driver deletes it after the install), started
// through the words of wrapper when there are any (strace). False when the boot did not end with
// a successful install.
bool BootProgram(bool saveFrames, const std::vector<std::string>& wrapper, double& seconds, std::string& problem)
{
    std::error_code code;
    RemoveTree(programDevice);
    fs::copy(programTemplate, programDevice, fs::copy_options::recursive, code);
    if (code) {
        problem = "cannot copy the device: " + code.message();
        return false;
    }
    const std::string update = programDevice + "/fs/etfs/update.ov1";
    if (::link(Platform::MapPath(kPackage).c_str(), update.c_str()) != 0) {
        problem = "cannot link the package";
        return false;
    }
    const std::string frames = programDevice + "/.host/frames";
    fs::create_directories(programDevice + "/.host");

    HostCommand command;
    command.words = wrapper;
    // A cross build's program starts through the emulator (BOOTLOADER_EMULATOR, else empty).
    const std::string emulator = BOOTLOADER_EMULATOR;
    if (!emulator.empty()) {
        command.words.push_back(emulator);
    }
    command.words.push_back(program);
    command.outputPath = programDevice + "/.host/boot.log";
    command.settings = {"DEVICE_ROOT=" + programDevice, "DEVICE_TIME_SCALE=1000", "DEVICE_DISPLAY_SIZE=800x480"};
    command.unset = {"DEVICE_INPUT_SCRIPT"};
    if (saveFrames) {
        command.settings.push_back("DEVICE_FRAMES_DIR=" + frames);
    } else {
        command.unset.push_back("DEVICE_FRAMES_DIR");
    }
    ::sync();
    const CommandResult result = RunHostCommand(command);
    seconds = result.seconds;
    if (wrapper.empty()) {
        programPeakKiB = std::max(programPeakKiB, result.peakKiB);
    }
    const std::string log = Tail(command.outputPath, 4000);
    if (!result.succeeded || log.find("Bootloader: result 1 Success") == std::string::npos) {
        problem = "the program's boot did not install the package; the end of its output:\n" + log;
        return false;
    }
    if (saveFrames) {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(frames, code)) {
            count += entry.path().extension() == ".png" ? 1 : 0;
        }
        programFrames = count;
    }
    return true;
}

// Each iteration: one boot of the program (the iteration's time), one saving its frames, then one
// run of each reference.
void ProgramInstallScreen(benchmark::State& state)
{
    for (auto _ : state) {
        double seconds = 0;
        std::string problem;
        if (!BootProgram(false, {}, seconds, problem)) {
            state.SkipWithError(problem.c_str());
            break;
        }
        state.SetIterationTime(seconds);
        runs.program.push_back(seconds);
        if (!BootProgram(true, {}, seconds, problem)) {
            state.SkipWithError(("with frames saved: " + problem).c_str());
            break;
        }
        runs.framesSaved.push_back(seconds);
        const double compressed = TimeBsdtar("-xzf", tarball, true);
        const double inflate = igzip.empty() ? 0 : TimeInflate();
        const double plain = TimeBsdtar("-xf", plainTar, true);
        if (compressed < 0 || plain < 0) {
            state.SkipWithError(kNoBsdtar);
            break;
        }
        if (inflate < 0) {
            state.SkipWithError("igzip -dc failed");
            break;
        }
        runs.bsdtarSynced.push_back(compressed);
        runs.inflateOnly.push_back(inflate);
        runs.plainTarSynced.push_back(plain);
    }
    state.counters["frames"] = static_cast<double>(programFrames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * treeBytes));
}

// The program's boot and bsdtar -xzf under strace, their system calls per installed file.
void CountSystemCalls()
{
    if (strace.empty()) {
        std::printf("System calls per installed file: not counted (strace not found; Debian package strace)\n");
        return;
    }
    const std::string counts = workFolder + "/program.strace";
    double seconds = 0;
    std::string problem;
    SystemCallCount count;
    if (!BootProgram(false, {strace, "-f", "-c", "-o", counts}, seconds, problem) || !count.Read(counts)) {
        std::printf("System calls per installed file: not counted (the boot under strace failed)\n");
        std::fprintf(stderr, "%s\n", problem.c_str());
        return;
    }
    std::printf("System calls per installed file: %s; the program's boot, %llu calls of all its threads for %zu files\n",
                count.PerFile(treeFiles).c_str(), static_cast<unsigned long long>(count.Total()), treeFiles);

    const std::string bsdtarCounts = workFolder + "/bsdtar.strace";
    RemoveTree(bsdtarFolder);
    fs::create_directories(bsdtarFolder);
    HostCommand command;
    command.words = {strace, "-f", "-c", "-o", bsdtarCounts, bsdtar, "-xzf", tarball, "-C", bsdtarFolder};
    command.outputPath = workFolder + "/bsdtar.log";
    if (!RunHostCommand(command).succeeded || !count.Read(bsdtarCounts)) {
        std::printf("System calls per installed file, bsdtar -xzf: not counted (bsdtar under strace failed)\n");
        return;
    }
    std::printf("System calls per installed file, bsdtar -xzf: %s\n", count.PerFile(treeFiles).c_str());
}

// The whole-program case's medians and figures, when all its runs went through.
void ProgramFigures(FigureTable& figures)
{
    const double program = Median(runs.program), framesSaved = Median(runs.framesSaved);
    const double compressed = Median(runs.bsdtarSynced), plain = Median(runs.plainTarSynced);
    const double inflate = Median(runs.inflateOnly);
    char inflateText[32] = "not measured";
    if (!igzip.empty()) {
        std::snprintf(inflateText, sizeof inflateText, "%.0f ms", inflate * 1e3);
    }
    std::printf("Medians of %zu runs each, taken in turn: program %.0f ms, with frames saved %.0f ms, "
                "bsdtar -xzf + sync %.0f ms, igzip -dc %s, bsdtar -xf + sync %.0f ms\n",
                runs.program.size(), program * 1e3, framesSaved * 1e3, compressed * 1e3, inflateText, plain * 1e3);
    figures.Ratio("Program install, screen drawn / bsdtar -xzf + sync", program / compressed, 0.5);
    if (igzip.empty()) {
        figures.NotMeasured("Program install, screen drawn / floor", "igzip not found; Debian package isal");
    } else {
        const double floor = std::max(inflate, plain);
        std::printf("Floor: %.0f ms, the larger of igzip -dc (inflating only) and bsdtar -xf + sync (writing only)\n",
                    floor * 1e3);
        figures.Ratio("Program install, screen drawn / floor", program / floor, 1.0);
    }
    std::printf("Program install, %zu frames saved as PNG / bsdtar -xzf + sync: ratio %.2f\n", programFrames,
                framesSaved / compressed);
    figures.Ratio("Program install, frames saved / not saved", framesSaved / program, 1.5);
    figures.Memory("Peak memory of the program during the install", static_cast<double>(programPeakKiB) / 1024.0, 64);
}

// Takes this benchmark's own options out of the argument list.
void TakeOptions(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--install_mib=", 0) == 0) {
            treeMiB = std::max<uint64_t>(1, std::strtoull(argument.c_str() + 14, nullptr, 10));
        } else if (argument.rfind("--install_program=", 0) == 0) {
            program = argument.substr(18);
        } else if (argument.rfind("--install_iterations=", 0) == 0) {
            iterations = std::max(1, std::atoi(argument.c_str() + 21));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

}  // namespace

int main(int argc, char** argv)
{
    // Large blocks (the packing's and the install's buffers, taken on threads of their own) are
    // mapped and given back whole when freed, rather than kept in the threads' arenas: what this
    // process keeps would be counted into the peak of every program it starts.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    TakeOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bsdtar = FindOnPath("bsdtar");
    igzip = FindOnPath("igzip");
    strace = FindOnPath("strace");
    if (igzip.empty()) {
        std::printf("igzip not found (Debian package isal): the floor's inflate-only time is not measured\n");
    }
    bool ready = Prepare();
    if (ready) {
        const std::pair<const char*, void (*)(benchmark::State&)> cases[] = {
            {"BsdtarExtract", BsdtarExtract},
            {"InstallPackageFile", InstallPackageFile},
            {"ProgramInstallScreen", ProgramInstallScreen}};
        for (const auto& [name, run] : cases) {
            benchmark::RegisterBenchmark(name, run)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(iterations);
        }
        TimeKeeper reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);

        FigureTable figures;
        auto install = reporter.times.find("InstallPackageFile");
        auto extract = reporter.times.find("BsdtarExtract");
        const auto end = reporter.times.end();
        if (install != end && extract != end && extract->second > 0) {
            figures.Ratio("Install of " + std::to_string(treeBytes >> 20) + " MiB in " + std::to_string(treeFiles) +
                              " files / bsdtar -xzf",
                          install->second / extract->second, 0.8);
        } else {
            ready = false;
        }
        figures.Memory("Peak memory", static_cast<double>(installPeakKiB) / 1024.0, 64);
        if (reporter.times.count("ProgramInstallScreen") != 0 && !runs.program.empty()) {
            ProgramFigures(figures);
            CountSystemCalls();
        } else {
            ready = false;
        }
        figures.Print();
    }
    benchmark::Shutdown();
    if (!workFolder.empty()) {
        RemoveTree(workFolder);
    }
    return ready ? 0 : 1;
}
