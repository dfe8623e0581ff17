/*
 * Keeps a registry of named notification channels in a shared memory object. The object holds a
 * header (registry mutex, condition, slot count) followed by a slot table, where each slot has its
 * own mutex, a name and the receiving process and channel. One process lays the object out with
 * create; others call open, which reads the count and maps exactly that many bytes. The mapping is
 * process-wide, through the static header and slots pointers guarded by MappingMutex, while each
 * object keeps its own cache of attached connections under mutex_. Receivers claim a slot with
 * getSlot and announce themselves with publish; senders call connect, then dropConnection or
 * disconnect when a receiver goes away.
 */
#include "CoreSystem/ConnectionManagement.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/SharedMemoryUtilities.h"

#include "platform/Channels.h"
#include "platform/SharedMemory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <utility>

namespace NM {

// Shared by every instance in the process. It is null while nothing is mapped, and InTable and
// getSlot then treat the table as empty.
NotificationHeader* ConnectionManagement::header = nullptr;
NotificationSlot* ConnectionManagement::slots = nullptr;

namespace {

// Guards the process's mapping: mapping, unmapping and the count that goes with it.
std::mutex& MappingMutex()
{
    static std::mutex mutex;
    return mutex;
}
// The slot count and byte length of the current mapping; munmap must get the same length that the
// mapping was made with.
int mappedSlotCount = 0;
size_t mappedBytes = 0;

// Called with MappingMutex held. A null address also clears slots, so no pointer is left into an
// unmapped region.
void SetMapping(void* address, int count, size_t bytes)
{
    ConnectionManagement::header = static_cast<NotificationHeader*>(address);
    ConnectionManagement::slots = address ? reinterpret_cast<NotificationSlot*>(static_cast<char*>(address) +
                                                                                sizeof(NotificationHeader))
                                          : nullptr;
    mappedSlotCount = count;
    mappedBytes = bytes;
}

}  // namespace

ConnectionManagement::ConnectionManagement() = default;

ConnectionManagement::~ConnectionManagement()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only this object's attached connections go; the process-wide mapping stays until unmap.
        for (auto& entry : cache_) {
            if (entry.second.connectionId != -1) {
                Platform::ConnectDetach(entry.second.connectionId);
            }
        }
        cache_.clear();
    }
}

NotificationHeader* ConnectionManagement::create(int slotCount)
{
    long long bytes = RegistryBytes(slotCount);
    // The size goes to CreateSharedMemory as an int, so larger registries and negative counts are
    // refused before anything is touched.
    if (slotCount < 0 || bytes > INT_MAX) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(MappingMutex());
    int descriptor = -1;
    void* address = CoreSystem::CreateSharedMemory(kNotificationName, static_cast<int>(bytes), &descriptor);
    // The mapping outlives the descriptor.
    CoreSystem::DescriptorHandle(descriptor).reset();
    if (address == nullptr) {
        return nullptr;
    }
    // The previous mapping is released only once the new object is mapped, so a failed create
    // leaves the old one in place.
    if (header != nullptr) {
        munmap(header, mappedBytes);
    }
    auto* created = static_cast<NotificationHeader*>(address);
    Platform::SharedMutexInit(created->mutex);
    // The registry mutex is held while the rest is laid out; open reads slotCount under this same
    // mutex.
    LockRegistryMutex(created->mutex);
    Platform::SharedConditionInit(created->condition);
    created->slotCount = slotCount;
    created->reserved = 0;
    auto* table = reinterpret_cast<NotificationSlot*>(static_cast<char*>(address) + sizeof(NotificationHeader));
    // Every slot byte 0xFF: free, with no receiver (pid and chid -1); then the slot locks.
    std::memset(static_cast<void*>(table), 0xFF, static_cast<size_t>(bytes) - sizeof(NotificationHeader));
    // The memset above also overwrote the slot mutexes, so they are initialised after it.
    for (int i = 0; i < slotCount; ++i) {
        Platform::SharedMutexInit(table[i].mutex);
    }
    // header and slots point at the new object only now, once it is fully laid out.
    SetMapping(address, slotCount, static_cast<size_t>(bytes));
    Platform::SharedMutexUnlock(created->mutex);
    return header;
}

void ConnectionManagement::unmap()
{
    std::lock_guard<std::mutex> lock(MappingMutex());
    if (header != nullptr) {
        munmap(header, mappedBytes);
    }
    SetMapping(nullptr, 0, 0);
}

int ConnectionManagement::slotCount() { return mappedSlotCount; }

NotificationHeader* ConnectionManagement::open()
{
    std::lock_guard<std::mutex> lock(MappingMutex());
    // When create or an earlier open has already mapped the object, the same header comes back and
    // nothing is remapped.
    if (header != nullptr) {
        return header;
    }
    descriptor_.reset();
    int opened = -1;
    void* first = CoreSystem::OpenSharedMemory(kNotificationName, sizeof(NotificationHeader), &opened);
    CoreSystem::DescriptorHandle descriptor(opened);
    struct stat status {};
    // Touching a mapping beyond the object's end faults: the object must hold the header first.
    if (first == nullptr || fstat(descriptor.get(), &status) != 0 ||
        status.st_size < static_cast<off_t>(sizeof(NotificationHeader))) {
        if (first != nullptr) {
            munmap(first, sizeof(NotificationHeader));
        }
        return nullptr;
    }
    auto* firstHeader = static_cast<NotificationHeader*>(first);
    // The count is read under the registry mutex. This header-only mapping is then dropped and the
    // object mapped again at its full size.
    LockRegistryMutex(firstHeader->mutex);
    int count = firstHeader->slotCount;
    Platform::SharedMutexUnlock(firstHeader->mutex);
    munmap(first, sizeof(NotificationHeader));
    // A count that the object cannot hold would send every slot access past its end.
    long long bytes = RegistryBytes(count);
    // A header that claims more slots than the object has bytes for is refused rather than mapped.
    if (count < 0 || bytes > status.st_size || bytes > INT_MAX) {
        return nullptr;
    }
    void* address = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor.get(), 0);
    if (address == MAP_FAILED) {
        return nullptr;
    }
    // The descriptor is kept for the object's lifetime; create keeps none.
    descriptor_ = std::move(descriptor);
    SetMapping(address, count, static_cast<size_t>(bytes));
    return header;
}

bool ConnectionManagement::InTable(int channelId)
{
    // Bounds check against the mapped count; each public method here that takes a channel id calls
    // it before indexing the slots.
    return header != nullptr && channelId >= 0 && channelId < mappedSlotCount;
}

int ConnectionManagement::getSlot(const char* name)
{
    // strnlen stops after kChannelNameMax + 1 bytes, so an overlong or unterminated name is
    // refused without reading past that.
    if (header == nullptr || name == nullptr ||
        strnlen(name, kChannelNameMax + 1) > static_cast<size_t>(kChannelNameMax)) {
        return -1;
    }
    LockRegistryMutex(header->mutex);
    int claimed = -1;
    int firstFree = -1;
    // A slot already holding the name wins over a free one, so claiming the same name again
    // returns the same slot. The result is -1 when the name is absent and no slot is free.
    for (int i = 0; i < mappedSlotCount; ++i) {
        NotificationSlot& slot = slots[i];
        if (static_cast<unsigned char>(slot.name[0]) == kFreeSlotMark) {
            if (firstFree == -1) {
                firstFree = i;
            }
        } else if (std::strncmp(slot.name, name, sizeof slot.name) == 0) {
            claimed = i;
            break;
        }
    }
    if (claimed == -1 && firstFree != -1) {
        NotificationSlot& slot = slots[firstFree];
        // Zeroing first pads the name with zeros; once written, the first byte no longer carries
        // the free mark, so the slot counts as taken.
        std::memset(slot.name, 0, sizeof slot.name);
        std::memcpy(slot.name, name, std::strlen(name));
        claimed = firstFree;
    }
    Platform::SharedMutexUnlock(header->mutex);
    return claimed;
}

int ConnectionManagement::publish(int channelId, int chid)
{
    if (!InTable(channelId)) {
        return -1;
    }
    NotificationSlot& slot = Slot(channelId);
    LockRegistryMutex(slot.mutex);
    // The receiver recorded is this process's pid together with the caller's chid.
    StoreReceiver(slot, ReceiverAddress{static_cast<int32_t>(getpid()), chid});
    Platform::SharedMutexUnlock(slot.mutex);
    // Under the registry mutex: a sender that found no receiver holds it until it waits, so it
    // either sees the new receiver or is already waiting for this broadcast.
    LockRegistryMutex(header->mutex);
    Platform::SharedConditionBroadcast(header->condition);
    Platform::SharedMutexUnlock(header->mutex);
    return channelId;
}

void ConnectionManagement::ForgetConnection(int channelId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = cache_.find(channelId);
    if (entry != cache_.end()) {
        if (entry->second.connectionId != -1) {
            Platform::ConnectDetach(entry->second.connectionId);
        }
        // The entry stays in the cache, marked empty, so the next connect attaches anew.
        entry->second = CachedConnection{kNoReceiver, -1};
    }
}

int ConnectionManagement::disconnect(int channelId)
{
    if (!InTable(channelId)) {
        return -1;
    }
    // Clears the slot whatever receiver it holds; the two-argument form hands the expected
    // receiver to ReplaceReceiver instead.
    StoreReceiver(Slot(channelId), kNoReceiver);
    ForgetConnection(channelId);
    return 0;
}

int ConnectionManagement::disconnect(int channelId, ReceiverAddress known)
{
    if (!InTable(channelId)) {
        return -1;
    }
    ReplaceReceiver(Slot(channelId), known, kNoReceiver);
    ForgetConnection(channelId);
    return 0;
}

void ConnectionManagement::dropConnection(int channelId, int connectionId)
{
    if (!InTable(channelId) || connectionId == -1) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = cache_.find(channelId);
    if (entry == cache_.end() || entry->second.connectionId != connectionId) {
        return;  // dropped or remade by another thread meanwhile
    }
    // The slot is updated against the receiver this connection was made to, so a receiver
    // published since is passed as the expected value rather than overwritten blindly.
    ReplaceReceiver(Slot(channelId), entry->second.receiver, kNoReceiver);
    Platform::ConnectDetach(connectionId);
    entry->second = CachedConnection{kNoReceiver, -1};
}

int ConnectionManagement::connect(int channelId)
{
    if (!InTable(channelId)) {
        return -1;
    }
    // Read from the slot before mutex_ is taken. A pid or chid of -1 means no receiver, which is
    // how create's 0xFF fill reads.
    ReceiverAddress receiver = LoadReceiver(Slot(channelId));
    if (receiver.pid == -1 || receiver.chid == -1) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] adds an entry the first time a channel is seen.
    CachedConnection& entry = cache_[channelId];
    // The same pid with another chid is a new receiver in the same process: connect anew too.
    if (entry.connectionId != -1 && entry.receiver == receiver) {
        return entry.connectionId;
    }
    if (entry.connectionId != -1) {
        // The old receiver's connection is detached before attaching to the new one.
        Platform::ConnectDetach(entry.connectionId);
    }
    int connectionId = Platform::ConnectAttach(Platform::kLocalNode, receiver.pid, receiver.chid,
                                               Platform::kSideChannel, 0);
    // A failed attach caches no receiver, so the next call tries again; the caller gets the -1.
    entry = connectionId == -1 ? CachedConnection{kNoReceiver, -1} : CachedConnection{receiver, connectionId};
    return connectionId;
}

}  // namespace NM
