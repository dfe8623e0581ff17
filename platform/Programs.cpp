/*
 * Keeps the host's table of program handlers, the names marked running and the device nodes each
 * started driver made, all in one Table guarded by a recursive mutex. Run looks up argv[0]'s base
 * name, copies the handler out and calls it after releasing the lock. A driver's handler records
 * its nodes and creates them at once or through Clock::After, and MarkRunning(false) deletes them.
 * The POSIX tools are registered on first use and again after Reset. A separate set names the
 * nodes that CreateNode makes as FIFOs.
 */
#include "platform/Programs.h"

#include "platform/Clock.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "platform/PosixTools.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace Platform {

namespace {

// Handlers are looked up by base name. silentDrivers lists drivers whose nodes never appear, and
// driverNodes lists the nodes each started driver made, for removal when it stops.
struct Table {
    std::map<std::string, ProgramHandler> handlers;
    std::set<std::string> running;
    std::set<std::string> silentDrivers;
    std::map<std::string, std::vector<std::string>> driverNodes;
    bool initialised = false;
};

// Recursive because EnsureInitialised holds it while RegisterPosixTools calls Register, which
// locks it again.
std::recursive_mutex tableMutex;
Table table;

std::mutex fifoMutex;
// The input drivers: tests and people write their records into these.
std::set<std::string> fifoNodes{"/dev/touch-dura", "/dev/key"};

bool AllDigits(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

void EnsureInitialised()
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex);
    if (!table.initialised) {
        // Set before registering, so the Register calls made inside see the table as initialised
        // and do not recurse.
        table.initialised = true;
        RegisterPosixTools();
    }
}

}  // namespace

std::string Programs::BaseName(const std::string& program)
{
    std::string::size_type slash = program.find_last_of('/');
    // "/bin/rm" gives "rm"; a name with no slash is returned whole.
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

void Programs::Register(const std::string& name, ProgramHandler handler)
{
    EnsureInitialised();
    std::lock_guard<std::recursive_mutex> lock(tableMutex);
    // Stored under the name exactly as given, while Run and IsRegistered look up a base name, so
    // only a base name here can be found.
    table.handlers[name] = std::move(handler);
}

void Programs::Unregister(const std::string& name)
{
    EnsureInitialised();
    std::lock_guard<std::recursive_mutex> lock(tableMutex);
    table.handlers.erase(name);
}

bool Programs::IsRegistered(const std::string& name)
{
    EnsureInitialised();
    std::lock_guard<std::recursive_mutex> lock(tableMutex);
    return table.handlers.count(BaseName(name)) != 0;
}

void Programs::RegisterDriver(const std::string& name, NodeList nodes, std::chrono::milliseconds appearAfter)
{
    Register(name, [name, nodes, appearAfter](ProgramCall& call) {
        // The node list is computed from each start's own arguments.
        std::vector<std::string> made = nodes(call.argv);
        MarkRunning(name, true);
        bool appear;
        {
            std::lock_guard<std::recursive_mutex> lock(tableMutex);
            appear = table.silentDrivers.count(name) == 0;
            if (appear) {
                std::vector<std::string>& list = table.driverNodes[name];
                // Appended, so a second start lists its nodes again, and RemoveNode ignores the
                // resulting second removal.
                list.insert(list.end(), made.begin(), made.end());
            }
        }
        if (appear) {
            if (appearAfter.count() == 0) {
                for (const std::string& node : made) {
                    CreateNode(node);
                }
            } else {
                Clock::After(appearAfter, [made] {
                    for (const std::string& node : made) {
                        CreateNode(node);
                    }
                });
            }
        }
        return 0;
    });
}

void Programs::RegisterDriver(const std::string& name, std::vector<std::string> nodes,
                              std::chrono::milliseconds appearAfter)
{
    // The fixed list ignores the arguments.
    RegisterDriver(name, NodeList([nodes](const std::vector<std::string>&) { return nodes; }), appearAfter);
}

void Programs::SetNodesAppear(const std::string& name, bool appear)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex);
    if (appear) {
        table.silentDrivers.erase(name);
    } else {
        table.silentDrivers.insert(name);
    }
}

bool Programs::Run(ProgramCall& call, int& exitCode)
{
    EnsureInitialised();
    if (call.argv.empty()) {
        return false;
    }
    ProgramHandler handler;
    {
        std::lock_guard<std::recursive_mutex> lock(tableMutex);
        auto found = table.handlers.find(BaseName(call.argv[0]));
        if (found == table.handlers.end()) {
            return false;
        }
        // Copied so the handler runs without the lock and stays valid even if it unregisters
        // itself.
        handler = found->second;
    }
    // Only the low byte is kept: -1 becomes 255 and 256 becomes 0.
    exitCode = handler(call) & 0xFF;
    return true;
}

void Programs::MarkRunning(const std::string& name, bool running)
{
    std::vector<std::string> nodes;
    {
        std::lock_guard<std::recursive_mutex> lock(tableMutex);
        std::string base = BaseName(name);
        if (running) {
            table.running.insert(base);
            return;
        }
        table.running.erase(base);
        auto found = table.driverNodes.find(base);
        if (found != table.driverNodes.end()) {
            // Copied and dropped under the lock; the files are removed after the lock is released.
            nodes = found->second;
            table.driverNodes.erase(found);
        }
    }
    for (const std::string& node : nodes) {
        RemoveNode(node);
    }
}

bool Programs::IsRunning(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(tableMutex);
    return table.running.count(BaseName(name)) != 0;
}

void Programs::Reset()
{
    {
        std::lock_guard<std::recursive_mutex> lock(tableMutex);
        // Also clears initialised, so EnsureInitialised registers the POSIX tools again. The FIFO
        // set is left as it is.
        table = Table();
    }
    EnsureInitialised();
}

NodeList Programs::UnitNodes(const std::string& prefix)
{
    return [prefix](const std::vector<std::string>& argv) {
        std::vector<std::string> nodes;
        for (size_t i = 1; i < argv.size(); ++i) {
            const std::string& word = argv[i];
            std::string unit;
            if (word == "-u" && i + 1 < argv.size()) {
                unit = argv[++i];
            } else if (word.rfind("--u", 0) == 0) {
                unit = word.substr(3);
            } else if (word.rfind("-u", 0) == 0) {
                unit = word.substr(2);
            }
            // Only an all-digit unit makes a node, so a bare "-u" or "-usb" adds nothing.
            if (AllDigits(unit)) {
                nodes.push_back(prefix + unit);
            }
        }
        return nodes;
    };
}

void SetFifoNode(const std::string& devicePath, bool fifo)
{
    std::lock_guard<std::mutex> lock(fifoMutex);
    if (fifo) {
        // Normalised so that different spellings of one path match CreateNode's lookup.
        fifoNodes.insert(NormalisePath(devicePath));
    } else {
        fifoNodes.erase(NormalisePath(devicePath));
    }
}

void CreateNode(const std::string& devicePath)
{
    std::filesystem::path host = MapPath(devicePath);
    std::error_code error;
    // Parent folders are made even when the node already stands, and an existing node is left
    // untouched.
    std::filesystem::create_directories(host.parent_path(), error);
    if (DeviceFiles::Stands(devicePath)) {
        return;
    }
    bool fifo;
    {
        std::lock_guard<std::mutex> lock(fifoMutex);
        fifo = fifoNodes.count(NormalisePath(devicePath)) != 0;
    }
    if (fifo) {
        ::mkfifo(host.c_str(), 0666);
    } else {
        // The stream creates an empty file and closes it at the end of the block.
        std::ofstream node(host);
    }
}

void RemoveNode(const std::string& devicePath)
{
    std::error_code error;
    // Errors are ignored, so removing a node that is missing does nothing.
    std::filesystem::remove(MapPath(devicePath), error);
}

}  // namespace Platform
