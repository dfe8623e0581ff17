#include "platform/InputReaders.h"

#include "platform/SimulationReset.h"

#include <atomic>
#include <map>
#include <mutex>

namespace Platform {

namespace {

std::mutex readersMutex;
std::map<int, std::function<bool()>> readers;
int nextTicket = 1;

std::mutex countsMutex;
std::map<std::string, int64_t> processed;

std::atomic<int64_t> lastWaitInVain{0};

// A new simulated device starts with nothing processed and no vain wait behind it (the readers
// themselves detach as they go).
[[maybe_unused]] const bool resetsWithSimulation = (AtResetSimulation([] {
                                                        {
                                                            std::lock_guard<std::mutex> lock(countsMutex);
                                                            processed.clear();
                                                        }
                                                        lastWaitInVain = 0;
                                                    }),
                                                    true);

}  // namespace

int InputReaders::Attach(std::function<bool()> holdsRecords)
{
    std::lock_guard<std::mutex> lock(readersMutex);
    int ticket = nextTicket++;
    readers[ticket] = std::move(holdsRecords);
    return ticket;
}

void InputReaders::Detach(int ticket)
{
    std::lock_guard<std::mutex> lock(readersMutex);
    readers.erase(ticket);
}

void InputReaders::RecordProcessed(const std::string& node)
{
    std::lock_guard<std::mutex> lock(countsMutex);
    ++processed[node];
}

void InputReaders::WaitedInVain() { lastWaitInVain = Clock::Monotonic().count(); }

int64_t InputReaders::Processed(const std::string& node)
{
    std::lock_guard<std::mutex> lock(countsMutex);
    auto found = processed.find(node);
    return found == processed.end() ? 0 : found->second;
}

Clock::Nanoseconds InputReaders::LastWaitInVain() { return Clock::Nanoseconds(lastWaitInVain.load()); }

bool InputReaders::AllTaken(const std::function<bool(bool readerAttached)>& nodesTaken)
{
    // In this order: a record counts as processed only once it is in the reader's queue, so
    // once every record is processed an empty queue means the program took them.
    std::lock_guard<std::mutex> lock(readersMutex);
    if (!nodesTaken(!readers.empty())) {
        return false;
    }
    for (const auto& reader : readers) {
        if (reader.second()) {
            return false;
        }
    }
    return true;
}

}  // namespace Platform
