/*
 * Prepares messaging between threads of this process: real time, a fresh registry, and direct
 * connections to a subscriber's receive channel.
 */
#include "tests/support/RealTimeMessaging.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/NotificationRegistry.h"
#include "platform/Channels.h"
#include "platform/Clock.h"

#include <unistd.h>

namespace TestSupport {

bool StartRealTimeMessaging(int slots)
{
    Platform::Clock::UseVirtualTime(false);
    // Any registry mapped before is released first, so create maps a fresh one with the new slot
    // count.
    NM::ConnectionManagement::unmap();
    return NM::ConnectionManagement::create(slots) != nullptr;
}

int ConnectToSubscriber(int channelId)
{
    // Ids outside the registry's slots give -1 instead of indexing past the slots.
    if (channelId < 0 || channelId >= NM::ConnectionManagement::slotCount()) {
        return -1;
    }
    const NM::ReceiverAddress receiver = NM::LoadReceiver(NM::ConnectionManagement::slots[channelId]);
    // The subscriber is a thread of this process, so the connection goes to this pid on the
    // receiver's channel id.
    return Platform::ConnectAttach(Platform::kLocalNode, getpid(), receiver.chid, Platform::kSideChannel, 0);
}

}  // namespace TestSupport
