#pragma once
// One client's view of the connection registry "/Notification" (NotificationRegistry.h) and its
// private cache of open connections to the channels' receivers.
//
// The registry is mapped once per process: every object of the process uses the same mapping
// (header, slots). Every operation fails softly (-1) while it is not mapped, so messaging without
// a registry is inert. The registry is made once per boot by the first program of the device
// (create); clients only open it.

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/NotificationRegistry.h"

#include <map>
#include <mutex>

namespace NM {

class ConnectionManagement {
public:
    // The mapped registry of this process; null until mapped.
    static NotificationHeader* header;
    // Slot 0 of the mapped registry.
    static NotificationSlot* slots;

    ConnectionManagement();
    // Detaches every cached connection; the registry stays mapped for the process.
    virtual ~ConnectionManagement();
    ConnectionManagement(const ConnectionManagement&) = delete;
    ConnectionManagement& operator=(const ConnectionManagement&) = delete;

    // Creates "/Notification" with slotCount free slots and maps it for this process; the header,
    // or null when it exists already or cannot be made (an object half made is removed again).
    static NotificationHeader* create(int slotCount);
    // Forgets this process's mapping (header and slots null again, the object stays): for a
    // creating program that is done, and for tests that make a fresh registry per test.
    static void unmap();
    // The slot count of the mapping (checked against the object's size when mapped); 0 unmapped.
    static int slotCount();

    // Maps the existing registry (once per process); the header, or null when there is none or
    // its slot count does not fit the object.
    NotificationHeader* open();

    // The channel id of the name, claiming the first free slot for a new name; -1 when the
    // registry is full, has no slots, or the name is null or longer than kChannelNameMax.
    int getSlot(const char* name);
    // Records this process's channel chid as the channel's receiver and wakes every queued
    // sender; the channel id, or -1 for an id outside the table.
    int publish(int channelId, int chid);
    // Records that the channel has no receiver and drops this client's connection to it; 0, or
    // -1 for an id outside the table.
    int disconnect(int channelId);
    // The same, but the registration is cleared only while it still holds the given receiver, so
    // a receiver that published meanwhile is kept.
    int disconnect(int channelId, ReceiverAddress known);
    // After a failed send over the connection: when the cache still holds it for the channel,
    // clears the registration it was made for (only while the slot still holds it) and detaches.
    void dropConnection(int channelId, int connectionId);
    // A connection id to the channel's receiver, made or taken from the cache; -1 when the channel
    // has no receiver or the attach fails.
    int connect(int channelId);

private:
    struct CachedConnection {
        ReceiverAddress receiver;
        int connectionId;
    };

    static bool InTable(int channelId);
    // Closes this process's cached connection to the channel, if any, and forgets it.
    void ForgetConnection(int channelId);
    static NotificationSlot& Slot(int channelId) { return slots[channelId]; }

    CoreSystem::DescriptorHandle descriptor_;
    std::mutex mutex_;
    std::map<int, CachedConnection> cache_;
};

}  // namespace NM
