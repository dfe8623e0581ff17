// The co-processor application's notice that the device goes down into the loader (M2, E2).

#include "CoreSystem/HardwareManager.h"

#include "CoreSystem/NMClient.h"
#include "CoreSystem/NMMessage.h"
#include "CoreSystem/Utilities.h"
#include "platform/Clock.h"

#include <string>

namespace CoreSystem {
namespace Hardware {

void Manager::NotifyCoProcessorApplication()
{
    std::string application = "TrellisCANApp";
    if (!Utilities::CheckAccess(Utilities::GetAppPath(application), 3)) {
        // Nothing to tell and nobody to wait for.
        return;
    }
    // On a client of its own, so that the process's other clients are not disturbed: message id
    // 4 with a 4-byte payload of zero; no answer is awaited and the send's result not looked at.
    {
        NM::NMClient client;
        const int channel = client.getChannelId("TrellisCANAppAction");
        NM::NMMessage message(4);
        message.setId(4);
        client.sendMsg(channel, message.getBuffer(), static_cast<int>(message.getSize()));
        // Gives the application time to act on the notice before the watchdog resets the SoC
        // (and a notice still queued for a receiver about to publish itself the time to go).
        Platform::Delay(250);
    }
}

}  // namespace Hardware
}  // namespace CoreSystem
