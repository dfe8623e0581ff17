// The store's process state, its accessors and the message clients of the two write operations.
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/DBSHMInternal.h"

#include "platform/Channels.h"
#include "platform/Clock.h"

#include <sys/mman.h>
#include <unistd.h>

namespace DBSHM {

// The mapped store. It is null until mapped and again after Release; the creator accessors below
// return 0 while it is null.
SharedStore* dbshmSharedMemory = nullptr;
// Kept for the life of the process, and not closed at its exit (after the device file calls
// themselves may be gone).
CoreSystem::DescriptorHandle& dbshmFd = *new CoreSystem::DescriptorHandle;
// The connection id, or -1 when there is none; Release detaches it only when it is not -1.
int dbshmId = -1;
std::map<std::string, uint32_t> dbshmParameterMap;
void* binBase = nullptr;
conf::ConfigurationRoot configRoot;
conf::ProgrammingConfiguration programmingConfig;
uint32_t variablesObjCount = 0;

namespace Internal {

// The channel this process made, or -1; Release destroys it only when it is set.
int createdChannel = -1;

// An empty list returns before the lock, so it never makes a client. The client and the "HubEvent"
// channel id are set up on the first real send. Each key then goes out as its own 4-byte message.
// The mutex keeps a send and a Reset from overlapping.
void EventSender::Send(const std::vector<uint32_t>& eventKeys)
{
    if (eventKeys.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (!client_) {
        client_ = std::make_unique<NM::NMClient>(false);
        channelId_ = client_->getChannelId("HubEvent");
    }
    for (uint32_t eventKey : eventKeys) {
        client_->sendMsg(channelId_, &eventKey, static_cast<int>(sizeof eventKey));
    }
}

// Drops the client, so the next Send makes a new one and looks the channel up again.
void EventSender::Reset()
{
    std::lock_guard<std::mutex> guard(mutex_);
    client_.reset();
    channelId_ = -1;
}

// Set and SetMany each have their own sender, so each has its own client and its own mutex. The
// statics are built on first use.
EventSender& SetSender()
{
    static EventSender sender;
    return sender;
}

EventSender& SetManySender()
{
    static EventSender sender;
    return sender;
}

}  // namespace Internal

SharedStore* GetSharedMemory() { return dbshmSharedMemory; }

uint32_t GetCreatorChannel() { return dbshmSharedMemory != nullptr ? dbshmSharedMemory->creatorChannel : 0; }

uint32_t GetCreatorPid() { return dbshmSharedMemory != nullptr ? dbshmSharedMemory->creatorPid : 0; }

int GetConnectionId() { return dbshmId; }

// Milliseconds of the monotonic clock, so wall-clock changes do not move expiry times. For
// example, tv_sec 5 and tv_nsec 250000000 give 5250.
uint64_t NowMs()
{
    timespec now = Platform::Clock::MonotonicNow();
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

int Reserved() { return -1; }

// The senders are reset first so that no client outlives the connection. After the call every
// handle is back at its empty value, and the accessors report 0 or null until the store is mapped
// again.
void Release()
{
    Internal::SetSender().Reset();
    Internal::SetManySender().Reset();
    if (dbshmId != -1) {
        Platform::ConnectDetach(dbshmId);
        dbshmId = -1;
    }
    if (Internal::createdChannel != -1) {
        Platform::ChannelDestroy(Internal::createdChannel);
        Internal::createdChannel = -1;
    }
    if (dbshmSharedMemory != nullptr) {
        munmap(dbshmSharedMemory, kStoreSize);
        dbshmSharedMemory = nullptr;
    }
    dbshmFd.reset();
    dbshmParameterMap.clear();
    binBase = nullptr;
    configRoot.unbind();
    programmingConfig.unbind();
    variablesObjCount = 0;
}

}  // namespace DBSHM
