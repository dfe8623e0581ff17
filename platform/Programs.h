#pragma once
// The table of programs the host can play. A command naming one of them runs its handler, which
// acts only inside the device root; any other command is recorded and not run. The table starts
// with the ordinary POSIX tools (rm, cp, chmod, mkdir, ln, sync, waitfor, slay, ...); the
// simulated device (platform/simulation/) adds its drivers, whose start makes their device nodes
// appear.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

struct ProgramCall {
    std::vector<std::string> argv;  // argv[0] as written in the command
    bool background = false;        // the command ended in " &"
    std::string output;             // what the program writes to its standard output
};

// Returns the program's exit code (0 to 255).
using ProgramHandler = std::function<int(ProgramCall&)>;
// Gives the device nodes a driver makes appear for the given arguments.
using NodeList = std::function<std::vector<std::string>(const std::vector<std::string>& argv)>;

class Programs {
public:
    // Registers a handler under the program's base name ("rm", "touch-dura").
    static void Register(const std::string& name, ProgramHandler handler);
    static void Unregister(const std::string& name);
    static bool IsRegistered(const std::string& name);

    // A driver: starting it marks it running and makes its nodes appear after the delay (at
    // once by default). Slaying it removes them again.
    static void RegisterDriver(const std::string& name, NodeList nodes,
                               std::chrono::milliseconds appearAfter = std::chrono::milliseconds(0));
    static void RegisterDriver(const std::string& name, std::vector<std::string> nodes,
                               std::chrono::milliseconds appearAfter = std::chrono::milliseconds(0));
    // The nodes of a driver that serves one node per unit its command line names: "-u3", "--u6"
    // and "-u 0" all name a unit; the node is the prefix followed by the unit number
    // (UnitNodes("/dev/spi") gives "/dev/spi0" for "spi-master -u0").
    static NodeList UnitNodes(const std::string& prefix);
    // Tests: a driver that starts but whose nodes never appear.
    static void SetNodesAppear(const std::string& name, bool appear);

    // Runs a registered program. Returns false when none is registered under argv[0]'s base name.
    static bool Run(ProgramCall& call, int& exitCode);

    // Programs marked running (drivers started, programs started in the background or spawned).
    static void MarkRunning(const std::string& name, bool running);
    static bool IsRunning(const std::string& name);

    // Back to the built-in table: POSIX tools only, nothing running.
    static void Reset();

    static std::string BaseName(const std::string& program);
};

// Creates an empty device node (and its folders) inside the device root: a FIFO for paths
// marked with SetFifoNode (input drivers that tests and people write records into), an empty
// file for any other.
void CreateNode(const std::string& devicePath);
void RemoveNode(const std::string& devicePath);
void SetFifoNode(const std::string& devicePath, bool fifo);

}  // namespace Platform
