// The co-processor application's notice that the device goes down into the loader (M2, E2).

#include "HardwareManager.h"

#include "Utilities.h"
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
    // The notice goes out through the message client, on a client of its own so that the
    // process's other clients are not disturbed: message id 4 with a 4-byte payload of zero to
    // the channel "TrellisCANAppAction", no answer awaited and the send's result not looked at.
    // It is added here together with the message client; until then only the pause remains.

    // Gives the application time to act on the notice before the watchdog resets the SoC.
    Platform::Delay(250);
}

}  // namespace Hardware
}  // namespace CoreSystem
