// How fast ov1pack packs a tree of this machine's files, beside tar -cf | gzip -6 and, when it is
// installed, tar -cf with mender-artifact write module-image. The tree (64 MiB of files copied
// from /usr by default; --pack_mib=N for another size) is made once in a scratch folder; each
// command runs --pack_iterations=N times (3 by default), the commands taken in turn, and its
// median counts.
//
// The goal: ov1pack at most 0.5 of mender-artifact's time, its package at most 1.15 of
// mender-artifact's size. Without mender-artifact those two figures are not measured; the ratios
// against tar | gzip -6 are shown either way. The usual benchmark options are taken and ignored.

#include "bench/HostCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Figures {
    double seconds = 0;
    uintmax_t bytes = 0;
    bool measured = false;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Copies regular files from below /usr into the tree until it holds the size.
uintmax_t MakeTree(const fs::path& tree, uintmax_t wanted)
{
    uintmax_t total = 0;
    std::error_code code;
    fs::recursive_directory_iterator walk("/usr", fs::directory_options::skip_permission_denied, code);
    for (size_t n = 0; !code && walk != fs::recursive_directory_iterator() && total < wanted; walk.increment(code), ++n) {
        std::error_code kind;
        if (!walk->is_regular_file(kind) || walk->is_symlink(kind)) {
            continue;
        }
        const uintmax_t size = walk->file_size(kind);
        if (kind || size == 0 || size > (8u << 20)) {
            continue;
        }
        const fs::path target = tree / ("d" + std::to_string(n % 64)) / (std::to_string(n) + "-" +
                                                                        walk->path().filename().string());
        fs::create_directories(target.parent_path(), kind);
        if (fs::copy_file(walk->path(), target, fs::copy_options::overwrite_existing, kind)) {
            total += size;
        }
    }
    return total;
}

struct Command {
    std::vector<std::string> words;
    fs::path output;
    Figures figures;
};

// Runs every command iterations times, taken in turn (one run of each, then the next round), so
// that a change in the machine's load falls on all of them alike; each one's median counts. A
// command that fails once is not measured.
void TimeInTurn(std::vector<Command*> commands, int iterations)
{
    std::vector<std::vector<double>> times(commands.size());
    std::vector<bool> failed(commands.size(), false);
    for (int i = 0; i < iterations; ++i) {
        for (size_t c = 0; c < commands.size(); ++c) {
            if (failed[c]) {
                continue;
            }
            std::error_code code;
            fs::remove(commands[c]->output, code);
            HostCommand command;
            command.words = commands[c]->words;
            const CommandResult result = RunHostCommand(command);
            failed[c] = !result.succeeded;
            times[c].push_back(result.seconds);
        }
    }
    for (size_t c = 0; c < commands.size(); ++c) {
        if (failed[c]) {
            continue;
        }
        std::error_code code;
        commands[c]->figures.bytes = fs::file_size(commands[c]->output, code);
        commands[c]->figures.seconds = Median(times[c]);
        commands[c]->figures.measured = !code;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    uintmax_t mib = 64;
    int iterations = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--pack_mib=", 0) == 0) {
            mib = std::max(1L, std::atol(argument.c_str() + 11));
        } else if (argument.rfind("--pack_iterations=", 0) == 0) {
            iterations = std::max(1, std::atoi(argument.c_str() + 18));
        }
    }
    std::error_code code;
    const fs::path scratch = fs::temp_directory_path() / ("pack-bench-" + std::to_string(::getpid()));
    const fs::path tree = scratch / "tree";
    fs::create_directories(tree, code);
    const uintmax_t treeBytes = MakeTree(tree, mib << 20);
    std::printf("Tree: %.1f MiB of files from /usr\n", static_cast<double>(treeBytes) / (1 << 20));

    const std::string ov1pack = OV1PACK_PROGRAM;
    Command ourCommand{{ov1pack, "create", "--force", "-o", (scratch / "p.ov1").string(), "--folder",
                        "4:1:0:" + tree.string()},
                       scratch / "p.ov1", {}};
    Command gzipCommand{{"/bin/sh", "-c",
                         "tar -cf - -C '" + tree.string() + "' . | gzip -6 > '" + (scratch / "t.tar.gz").string() + "'"},
                        scratch / "t.tar.gz", {}};
    const std::string mender = FindOnPath("mender-artifact");
    Command menderCommand{{"/bin/sh", "-c",
                           "tar -cf '" + (scratch / "m.tar").string() + "' -C '" + tree.string() + "' . && '" + mender +
                               "' write module-image -T directory -n bench -t device -o '" +
                               (scratch / "a.mender").string() + "' -f '" + (scratch / "m.tar").string() +
                               "' >/dev/null"},
                          scratch / "a.mender", {}};
    std::vector<Command*> commands{&ourCommand, &gzipCommand};
    if (!mender.empty()) {
        commands.push_back(&menderCommand);
    }
    TimeInTurn(commands, iterations);
    const Figures& ours = ourCommand.figures;
    const Figures& gzip = gzipCommand.figures;
    if (!ours.measured || !gzip.measured) {
        std::printf("ov1pack create: not measured (a command failed)\n");
        fs::remove_all(scratch, code);
        return 1;
    }
    std::printf("ov1pack create: %.3f s, %ju bytes; tar -cf | gzip -6: %.3f s, %ju bytes\n", ours.seconds, ours.bytes,
                gzip.seconds, gzip.bytes);
    std::printf("ov1pack create time / tar -cf | gzip -6 time: ratio %.2f\n", ours.seconds / gzip.seconds);
    std::printf("ov1pack package size / tar.gz size: ratio %.3f\n", static_cast<double>(ours.bytes) / gzip.bytes);

    if (mender.empty()) {
        std::printf("ov1pack / mender-artifact time: not measured (mender-artifact is not installed)\n");
        std::printf("ov1pack / mender-artifact size: not measured (mender-artifact is not installed)\n");
    } else {
        const Figures& theirs = menderCommand.figures;
        if (!theirs.measured) {
            std::printf("ov1pack / mender-artifact time: not measured (mender-artifact failed)\n");
        } else {
            std::printf("tar -cf + mender-artifact write module-image: %.3f s, %ju bytes\n", theirs.seconds,
                        theirs.bytes);
            std::printf("ov1pack / mender-artifact time: ratio %.2f (target at most 0.5)\n",
                        ours.seconds / theirs.seconds);
            std::printf("ov1pack / mender-artifact size: ratio %.3f (target at most 1.15)\n",
                        static_cast<double>(ours.bytes) / theirs.bytes);
        }
    }
    fs::remove_all(scratch, code);
    return 0;
}
