#include "PhysicalMemory.h"

#include "DeviceRoot.h"

#include <sys/mman.h>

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

// Memory is kept in 4 KiB pages; a memory mapping gets one contiguous buffer whose bytes are
// copied from the pages when it is made and written back to them on every register access and
// when it is released, so pointer writes and register reads see each other.
constexpr uint64_t kPageSize = 4096;

struct Mapping {
    uint64_t physical;
    size_t length;
    std::unique_ptr<uint8_t[]> bytes;
};

struct State {
    std::map<uint64_t, std::vector<uint8_t>> pages;
    std::map<uint64_t, std::function<uint32_t()>> hooks;
    std::map<uint64_t, std::function<void(uint32_t)>> writeHooks;
    std::set<uint64_t> failingAddresses;
    bool failIoPrivilege = false;
    std::vector<RegisterWrite> writes;
    std::map<void*, Mapping> mappings;
};

std::recursive_mutex stateMutex;
State state;

uint8_t* ByteAt(uint64_t address)
{
    std::vector<uint8_t>& page = state.pages[address / kPageSize];
    if (page.empty()) {
        page.assign(kPageSize, 0);
    }
    return &page[address % kPageSize];
}

// Keeps the pages up to date with what was written through live mappings.
void SyncMappingsToPages()
{
    for (auto& entry : state.mappings) {
        Mapping& mapping = entry.second;
        for (size_t i = 0; i < mapping.length; ++i) {
            *ByteAt(mapping.physical + i) = mapping.bytes[i];
        }
    }
}

void SyncPagesToMappings(uint64_t address, size_t length)
{
    for (auto& entry : state.mappings) {
        Mapping& mapping = entry.second;
        for (size_t i = 0; i < length; ++i) {
            uint64_t at = address + i;
            if (at >= mapping.physical && at < mapping.physical + mapping.length) {
                mapping.bytes[at - mapping.physical] = *ByteAt(at);
            }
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
    SyncMappingsToPages();
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<uint32_t>(*ByteAt(address + i)) << (8 * i);
    }
    return value;
}

void WriteValue(uint64_t address, uint32_t value, int bytes)
{
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::recursive_mutex> lock(stateMutex);
        SyncMappingsToPages();
        for (int i = 0; i < bytes; ++i) {
            *ByteAt(address + i) = static_cast<uint8_t>(value >> (8 * i));
        }
        SyncPagesToMappings(address, bytes);
        state.writes.push_back({address, value, bytes * 8});
        auto found = state.writeHooks.find(address);
        if (found != state.writeHooks.end()) {
            hook = found->second;
        }
    }
    // Outside the lock: the circuit may end the run.
    if (hook) {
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
    SyncMappingsToPages();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        *ByteAt(address + i) = bytes[i];
    }
    SyncPagesToMappings(address, length);
}

std::vector<uint8_t> PhysicalMemory::GetBytes(uint64_t address, size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    SyncMappingsToPages();
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = *ByteAt(address + i);
    }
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

void PhysicalMemory::SetWriteHook(uint64_t address, std::function<void(uint32_t)> hook)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (hook) {
        state.writeHooks[address] = std::move(hook);
    } else {
        state.writeHooks.erase(address);
    }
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

uint8_t In8(uintptr_t port) { return static_cast<uint8_t>(ReadValue(port, 1)); }
uint16_t In16(uintptr_t port) { return static_cast<uint16_t>(ReadValue(port, 2)); }
uint32_t In32(uintptr_t port) { return ReadValue(port, 4); }
void Out8(uintptr_t port, uint8_t value) { WriteValue(port, value, 1); }
void Out16(uintptr_t port, uint16_t value) { WriteValue(port, value, 2); }
void Out32(uintptr_t port, uint32_t value) { WriteValue(port, value, 4); }

void* MmapDeviceMemory(void*, size_t length, int, int, uint64_t physical)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    if (length == 0 || MappingFails(physical, length)) {
        return MAP_FAILED;
    }
    SyncMappingsToPages();
    Mapping mapping{physical, length, std::make_unique<uint8_t[]>(length)};
    for (size_t i = 0; i < length; ++i) {
        mapping.bytes[i] = *ByteAt(physical + i);
    }
    void* address = mapping.bytes.get();
    state.mappings.emplace(address, std::move(mapping));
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
    SyncMappingsToPages();
    state.mappings.erase(found);
    return 0;
}

}  // namespace Platform
