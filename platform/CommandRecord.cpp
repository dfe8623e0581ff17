/*
 * Keeps every recorded command in one process-wide vector guarded by one mutex. Add appends to the
 * vector and to the log file under that lock, so the two keep the same order. Entries and Texts
 * return copies taken under the lock.
 */
#include "platform/CommandRecord.h"

#include "platform/DeviceRoot.h"

#include <filesystem>
#include <fstream>
#include <mutex>

namespace Platform {

namespace {
std::mutex recordMutex;
std::vector<RecordedCommand> entries;
}  // namespace

void CommandRecord::Add(const RecordedCommand& command)
{
    std::lock_guard<std::mutex> lock(recordMutex);
    entries.push_back(command);
    // A folder that cannot be made is ignored, and a log that does not open is simply not written;
    // the entry in memory is kept either way.
    std::string folder = GetDeviceRoot() + "/.host";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream log(folder + "/commands.log", std::ios::app);
    log << command.kind << (command.played ? " " : " (recorded only) ") << command.text
        << "  => " << command.status << "\n";
}

std::vector<RecordedCommand> CommandRecord::Entries()
{
    std::lock_guard<std::mutex> lock(recordMutex);
    return entries;
}

std::vector<std::string> CommandRecord::Texts()
{
    std::lock_guard<std::mutex> lock(recordMutex);
    std::vector<std::string> texts;
    texts.reserve(entries.size());
    for (const RecordedCommand& entry : entries) {
        texts.push_back(entry.text);
    }
    return texts;
}

void CommandRecord::Clear()
{
    std::lock_guard<std::mutex> lock(recordMutex);
    // Only the in-memory record is emptied; lines already in commands.log stay.
    entries.clear();
}

}  // namespace Platform
