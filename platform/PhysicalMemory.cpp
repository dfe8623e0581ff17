#include "platform/PhysicalMemory.h"

#include "platform/DeviceRoot.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace Platform {

namespace {

// The simulated physical memory is one sparse memory file: register accesses read and write it,
// and every memory mapping is a shared mapping of the file's pages, so all mappings of one address
// (overlapping or not) and the register calls see the same bytes at once, as on the device.
// Physical addresses reach past what a 32-bit off_t holds (registers at 0xEE081004, the file's
// size of 1 TiB), so the file is always reached with the 64-bit offset calls.
constexpr uint64_t kAddressSpace = uint64_t(1) << 40;

struct Mapping {
    void* base;          // the page-aligned mapping of the file
    size_t mappedLength;
    uint64_t physical;
    size_t length;
};

struct State {
    int memory = -1;
    std::map<uint64_t, std::function<uint32_t()>> hooks;
    // Hook number -> (address, hook); numbers grow, so the map keeps the order they were added.
    std::map<int, std::pair<uint64_t, std::function<void(uint32_t)>>> writeHooks;
    std::set<uint64_t> failingAddresses;
    bool failIoPrivilege = false;
    std::vector<RegisterWrite> writes;
    std::map<void*, Mapping> mappings;
};

std::recursive_mutex stateMutex;
State state;
// Not reset with the state: a number kept from before a reset never names a newer hook.
int nextWriteHook = 1;

// The memory file, made on first use (all zero).
int Memory()
{
    if (state.memory < 0) {
        state.memory = ::memfd_create("physical-memory", MFD_CLOEXEC);
        if (state.memory < 0 || ::ftruncate64(state.memory, static_cast<off64_t>(kAddressSpace)) != 0) {
            std::perror("physical memory");
            std::abort();
        }
    }
    return state.memory;
}

bool InSpace(uint64_t address, size_t length)
{
    return address < kAddressSpace && length <= kAddressSpace - address;
}

void ReadBytes(uint64_t address, void* bytes, size_t length)
{
    std::memset(bytes, 0, length);
    if (InSpace(address, length) && length > 0) {
        ssize_t got = ::pread64(Memory(), bytes, length, static_cast<off64_t>(address));
        (void)got;  // a hole reads as zeros
    }
}

void WriteBytes(uint64_t address, const void* bytes, size_t length)
{
    if (InSpace(address, length) && length > 0) {
        if (::pwrite64(Memory(), bytes, length, static_cast<off64_t>(address)) != static_cast<ssize_t>(length)) {
            std::perror("physical memory write");
        }
    }
}

bool MappingFails(uint64_t physical, size_t length)
{
    for (uint64_t address : state.failingAddresses) {
        if (address >= physical && address < physical + (length ? length : 1)) {
            return true;
        }
    }
    return false;
}

uint32_t ReadValue(uint64_t address, int bytes)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    auto hook = state.hooks.find(address);
    if (hook != state.hooks.end()) {
        return hook->second();
    }
    uint8_t raw[4] = {};
    ReadBytes(address, raw, static_cast<size_t>(bytes));
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<uint32_t>(raw[i]) << (8 * i);
    }
    return value;
}

void WriteValue(uint64_t address, uint32_t value, int bytes)
{
    std::vector<std::function<void(uint32_t)>> hooks;
    {
        std::lock_guard<std::recursive_mutex> lock(stateMutex);
        uint8_t raw[4];
        for (int i = 0; i < bytes; ++i) {
            raw[i] = static_cast<uint8_t>(value >> (8 * i));
        }
        WriteBytes(address, raw, static_cast<size_t>(bytes));
        state.writes.push_back({address, value, bytes * 8});
        for (const auto& entry : state.writeHooks) {
            if (entry.second.first == address) {
                hooks.push_back(entry.second.second);
            }
        }
    }
    // Outside the lock: a circuit may end the run, or read and write registers itself.
    for (const auto& hook : hooks) {
        hook(value);
    }
}

}  // namespace

void PhysicalMemory::SetWord(uint64_t address, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    SetBytes(address, &value, sizeof value);
}

uint32_t PhysicalMemory::GetWord(uint64_t address)
{
    uint32_t value = 0;
    std::vector<uint8_t> bytes = GetBytes(address, sizeof value);
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

void PhysicalMemory::SetBytes(uint64_t address, const void* data, size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    WriteBytes(address, data, length);
}

std::vector<uint8_t> PhysicalMemory::GetBytes(uint64_t address, size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    std::vector<uint8_t> bytes(length);
    ReadBytes(address, bytes.data(), length);
    return bytes;
}

void PhysicalMemory::SetReadHook(uint64_t address, std::function<uint32_t()> hook)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (hook) {
        state.hooks[address] = std::move(hook);
    } else {
        state.hooks.erase(address);
    }
}

int PhysicalMemory::AddWriteHook(uint64_t address, std::function<void(uint32_t)> hook)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    int number = nextWriteHook++;
    state.writeHooks.emplace(number, std::make_pair(address, std::move(hook)));
    return number;
}

void PhysicalMemory::RemoveWriteHook(int hook)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    state.writeHooks.erase(hook);
}

void PhysicalMemory::FailMappingsAt(uint64_t address, bool fail)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (fail) {
        state.failingAddresses.insert(address);
    } else {
        state.failingAddresses.erase(address);
    }
}

void PhysicalMemory::FailIoPrivilege(bool fail)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    state.failIoPrivilege = fail;
}

std::vector<RegisterWrite> PhysicalMemory::Writes()
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    return state.writes;
}

void PhysicalMemory::ClearWrites()
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    state.writes.clear();
}

int PhysicalMemory::LiveMemoryMappings()
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    return static_cast<int>(state.mappings.size());
}

void PhysicalMemory::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    for (auto& entry : state.mappings) {
        ::munmap(entry.second.base, entry.second.mappedLength);
    }
    // The next access makes a fresh, zeroed file.
    if (state.memory >= 0) {
        ::close(state.memory);
    }
    state = State();
}

bool PhysicalMemory::LoadPresets(const std::string& devicePath)
{
    std::ifstream file(MapPath(devicePath));
    std::string line;
    bool good = true;
    while (std::getline(file, line)) {
        std::string::size_type hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream words(line);
        std::string address;
        std::string value;
        if (!(words >> address)) {
            continue;
        }
        char* end = nullptr;
        char* valueEnd = nullptr;
        unsigned long long where = std::strtoull(address.c_str(), &end, 0);
        if (!(words >> value)) {
            good = false;
            continue;
        }
        unsigned long word = std::strtoul(value.c_str(), &valueEnd, 0);
        if (*end != '\0' || *valueEnd != '\0') {
            good = false;
            continue;
        }
        SetWord(where, static_cast<uint32_t>(word));
    }
    return good;
}

int ThreadCtl(int command, void* data)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (command == kThreadCtlIoPrivilege && state.failIoPrivilege) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

uintptr_t MmapDeviceIo(size_t length, uint64_t physical)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (MappingFails(physical, length)) {
        return kMapDeviceFailed;
    }
    // The handle is the physical address itself; the in and out calls take it as such.
    return static_cast<uintptr_t>(physical);
}

int MunmapDeviceIo(uintptr_t, size_t) { return 0; }

uint32_t In32(uintptr_t port) { return ReadValue(port, 4); }
void Out16(uintptr_t port, uint16_t value) { WriteValue(port, value, 2); }
void Out32(uintptr_t port, uint32_t value) { WriteValue(port, value, 4); }

void* MmapDeviceMemory(void*, size_t length, int, int, uint64_t physical)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (length == 0 || !InSpace(physical, length) || MappingFails(physical, length)) {
        return MAP_FAILED;
    }
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const uint64_t first = physical - physical % page;
    const size_t mappedLength = static_cast<size_t>((physical + length - first + page - 1) / page * page);
    // Always readable and writable: the simulated memory does not enforce the protection asked.
    void* base = ::mmap64(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_SHARED, Memory(), static_cast<off64_t>(first));
    if (base == MAP_FAILED) {
        return MAP_FAILED;
    }
    void* address = static_cast<uint8_t*>(base) + (physical - first);
    state.mappings.emplace(address, Mapping{base, mappedLength, physical, length});
    return address;
}

int MunmapDeviceMemory(void* address, size_t)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    auto found = state.mappings.find(address);
    if (found == state.mappings.end()) {
        errno = EINVAL;
        return -1;
    }
    ::munmap(found->second.base, found->second.mappedLength);
    state.mappings.erase(found);
    return 0;
}

}  // namespace Platform
