// A whole install of 256 MiB of file-tree data (an OS component of many small files and a few
// large ones) through the install driver into a device root, beside "bsdtar -xzf" of the same
// tar.gz in the same run. The install's time includes every check of the package (signature and
// the CRC-32 of its data) and the installer's own work on the tree (the mode walk, and the sync
// that makes the files durable). Prints the ratio of their times (target: at most 0.8) and the
// peak memory of the process (target: under 64 MiB).
//
// The same package then goes through the whole program: build/bin/bootloader boots a simulated
// device (an M2 with an 800 x 480 panel, device time 1000 times faster than real time) that finds
// it as "update.ov1" in its base folder, installs it with the loading screen drawn at every
// progress report, shows the result and switches itself off. Once without and once with every
// posted frame saved as PNG (DEVICE_FRAMES_DIR), each beside bsdtar (targets: the program's
// install at most 0.8 of bsdtar's time, with frames saved at most 1.5 of the program's time
// without, and the program's peak memory under 64 MiB).
//
// The tree, its tar.gz and the package are made in a temporary folder at the start and removed
// at the end. --install_mib=N makes a smaller tree, --install_iterations=N runs each side N times,
// --install_program=PATH boots that program instead of this build's bootloader.

#include "bench/TimeKeeper.h"
#include "bootloader/install/InstallerManager.h"
#include "bootloader/install/PackageSettings.h"
#include "platform/DeviceRoot.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/FactoryData.h"
#include "tools/ov1pack/FolderArchive.h"
#include "tools/ov1pack/PackageWriter.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char kPackage[] = "/mnt/stick/bench.ov1";
const char kOSFolder[] = "/fs/etfs/os";

uint64_t treeMiB = 256;
int iterations = 3;
std::string workFolder;   // host: the temporary folder of the run
std::string tarball;      // host: the tree as tar.gz
std::string bsdtarFolder;  // host: where bsdtar extracts
std::string program = BOOTLOADER_PROGRAM;  // --install_program=PATH boots another build
std::string programTemplate;  // host: a fresh device for the program's boots, copied for each
std::string programDevice;    // host: the device root of the program's boot
uint64_t treeBytes = 0;
size_t treeFiles = 0;
long programPeakKiB = 0;
size_t programFrames = 0;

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
    fs::remove_all(tree);
    if (!packed) {
        std::fprintf(stderr, "cannot pack the tree: %s\n", error.c_str());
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

void InstallPackageFile(benchmark::State& state)
{
    for (auto _ : state) {
        fs::remove_all(Platform::MapPath(kOSFolder));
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
    state.counters["files"] = static_cast<double>(treeFiles);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * treeBytes));
}

void BsdtarExtract(benchmark::State& state)
{
    for (auto _ : state) {
        fs::remove_all(bsdtarFolder);
        fs::create_directories(bsdtarFolder);
        ::sync();
        auto start = Clock::now();
        const char* argv[] = {"bsdtar", "-xzf", tarball.c_str(), "-C", bsdtarFolder.c_str(), nullptr};
        pid_t pid = 0;
        int status = -1;
        if (posix_spawnp(&pid, "bsdtar", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
            waitpid(pid, &status, 0);
        }
        state.SetIterationTime(Seconds(start));
        if (status != 0) {
            state.SkipWithError("bsdtar failed (is libarchive-tools installed?)");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * treeBytes));
}

// One boot of the program on a fresh copy of the device with the package as the base folder's
// "update.ov1" (a link to the package: the install driver deletes it after the install). False
// when the boot did not end with a successful install.
bool BootProgram(bool saveFrames, double& seconds, std::string& problem)
{
    std::error_code code;
    fs::remove_all(programDevice, code);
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
    const std::string output = programDevice + "/.host/boot.log";
    fs::create_directories(programDevice + "/.host");

    std::vector<std::string> settings = {"DEVICE_ROOT=" + programDevice, "DEVICE_TIME_SCALE=1000",
                                         "DEVICE_DISPLAY_SIZE=800x480"};
    if (saveFrames) {
        settings.push_back("DEVICE_FRAMES_DIR=" + frames);
    }
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string name(*entry, std::strcspn(*entry, "="));
        if (name != "DEVICE_ROOT" && name != "DEVICE_TIME_SCALE" && name != "DEVICE_DISPLAY_SIZE" &&
            name != "DEVICE_FRAMES_DIR" && name != "DEVICE_INPUT_SCRIPT") {
            environment.push_back(*entry);
        }
    }
    for (std::string& setting : settings) {
        environment.push_back(&setting[0]);
    }
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A cross build's program starts through the emulator (BOOTLOADER_EMULATOR, else empty).
    const std::string emulator = BOOTLOADER_EMULATOR;
    std::vector<const char*> argv;
    if (!emulator.empty()) {
        argv.push_back(emulator.c_str());
    }
    argv.push_back(program.c_str());
    argv.push_back(nullptr);
    ::sync();
    auto start = Clock::now();
    pid_t pid = 0;
    int status = -1;
    struct rusage usage = {};
    const int spawned =
        posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environment.data());
    if (spawned == 0) {
        ::wait4(pid, &status, 0, &usage);
    }
    seconds = Seconds(start);
    posix_spawn_file_actions_destroy(&actions);
    programPeakKiB = std::max(programPeakKiB, usage.ru_maxrss);

    std::ifstream log(output);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        text.find("Bootloader: result 1 Success") == std::string::npos) {
        problem = "the program's boot did not install the package; its output: " + output;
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

void ProgramInstall(benchmark::State& state, bool saveFrames)
{
    for (auto _ : state) {
        double seconds = 0;
        std::string problem;
        if (!BootProgram(saveFrames, seconds, problem)) {
            state.SkipWithError(problem.c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
    if (saveFrames) {
        state.counters["frames"] = static_cast<double>(programFrames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * treeBytes));
}

void ProgramInstallScreen(benchmark::State& state) { ProgramInstall(state, false); }
void ProgramInstallFramesSaved(benchmark::State& state) { ProgramInstall(state, true); }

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
    TakeOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bool ready = Prepare();
    if (ready) {
        benchmark::RegisterBenchmark("BsdtarExtract", BsdtarExtract)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(iterations);
        benchmark::RegisterBenchmark("InstallPackageFile", InstallPackageFile)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(iterations);
        benchmark::RegisterBenchmark("ProgramInstallScreen", ProgramInstallScreen)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(iterations);
        benchmark::RegisterBenchmark("ProgramInstallFramesSaved", ProgramInstallFramesSaved)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(iterations);
        TimeKeeper reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);

        auto install = reporter.times.find("InstallPackageFile");
        auto bsdtar = reporter.times.find("BsdtarExtract");
        auto program = reporter.times.find("ProgramInstallScreen");
        auto framesSaved = reporter.times.find("ProgramInstallFramesSaved");
        const auto end = reporter.times.end();
        if (install != end && bsdtar != end && bsdtar->second > 0) {
            std::printf("Install of %llu MiB in %zu files / bsdtar -xzf: ratio %.2f (target at most 0.8)\n",
                        static_cast<unsigned long long>(treeBytes >> 20), treeFiles, install->second / bsdtar->second);
        } else {
            ready = false;
        }
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        std::printf("Peak memory: %.1f MiB (target under 64 MiB)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
        if (program != end && framesSaved != end && bsdtar != end && program->second > 0) {
            std::printf("Program install, screen drawn (%.0f ms) / bsdtar -xzf (%.0f ms): ratio %.2f (target at most 0.8)\n",
                        program->second, bsdtar->second, program->second / bsdtar->second);
            std::printf("Program install, %zu frames saved as PNG (%.0f ms) / bsdtar -xzf: ratio %.2f\n", programFrames,
                        framesSaved->second, framesSaved->second / bsdtar->second);
            std::printf("Program install, frames saved / not saved: ratio %.2f (target at most 1.5)\n",
                        framesSaved->second / program->second);
            std::printf("Peak memory of the program during the install: %.1f MiB (target under 64 MiB)\n",
                        static_cast<double>(programPeakKiB) / 1024.0);
        } else {
            ready = false;
        }
    }
    benchmark::Shutdown();
    if (!workFolder.empty()) {
        std::error_code code;
        fs::remove_all(workFolder, code);
    }
    return ready ? 0 : 1;
}
