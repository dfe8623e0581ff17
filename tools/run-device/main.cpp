// run-device: what scripts/run.sh does besides building. The script calls it twice:
//   run-device check REPO CALLER [OPTIONS] [DEVICE_ROOT]   before the build: checks what it is
//       given (status 2 and the reason when it cannot be used), or prints the usage or the display
//       types (status 100: nothing more to do); 0 lets the build go on
//   run-device run REPO CALLER [OPTIONS] [DEVICE_ROOT]     after it: the same checks, then the run
// REPO is the repository's top folder, CALLER the folder the script was run in.

#include "tools/run-device/DeviceRoot.h"
#include "tools/run-device/DeviceRun.h"
#include "tools/run-device/DisplayTypes.h"
#include "tools/run-device/Refusal.h"
#include "tools/run-device/RunOptions.h"
#include "tools/run-device/Usage.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kAnswered = 100;

}  // namespace

int main(int argc, char** argv)
{
    using namespace RunDevice;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() < 3 || (arguments[0] != "check" && arguments[0] != "run")) {
        std::cerr << "usage: run-device check|run REPO CALLER [OPTIONS] [DEVICE_ROOT] (scripts/run.sh calls it)\n";
        return 1;
    }
    const bool built = arguments[0] == "run";
    const std::string& repo = arguments[1];
    const DisplayTypes types;
    try {
        const RunOptions options =
            RunOptions::Read(std::vector<std::string>(arguments.begin() + 3, arguments.end()), arguments[2], repo, types);
        if (options.answer == RunOptions::Answer::kHelp) {
            std::cout << UsageText(types);
            return built ? 0 : kAnswered;
        }
        if (options.answer == RunOptions::Answer::kDisplayTypes) {
            for (const DisplayTypes::Type& type : types.Offered()) {
                std::cout << type.code << " " << type.panel << "\n";
            }
            return built ? 0 : kAnswered;
        }
        // The folder is checked again after the build: it may have changed meanwhile.
        const DeviceRoot root(options.root);
        root.CheckMayBeMadeAfresh();
        root.CheckHoldsNone(options, repo);
        return built ? DeviceRun(options, repo).Run() : 0;
    } catch (const std::filesystem::filesystem_error& error) {
        // A folder or file of the run that could not be made, copied or deleted (a full disk, a
        // folder taken away): the run ends with the reason, not with an abort.
        std::cerr << "run.sh: " << error.code().message();
        if (!error.path1().empty()) {
            std::cerr << ": " << error.path1().string();
        }
        std::cerr << "\nrun.sh: the run ended there; see scripts/run.sh --help\n";
        return DeviceRun::kRefused;
    } catch (const Refusal& refusal) {
        std::cerr << "run.sh: " << refusal.what() << "\n"
                  << (built ? "run.sh: nothing was made or deleted; see scripts/run.sh --help\n"
                            : "run.sh: nothing was built, made or deleted; see scripts/run.sh --help\n");
        return DeviceRun::kRefused;
    }
}
