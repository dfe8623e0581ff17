#pragma once
// The receiving end of one application process: a message client of its own, and the id of the
// system-wide event channel "HubEvent". Messages are received into the process's receive buffer
// (MessageBuffer.h) and handed out as copies the caller owns.

#include "CoreSystem/NMClient.h"
#include "CoreSystem/NMMessage.h"

#include <memory>

namespace CoreSystem {

class ApplicationChannel {
public:
    // A non-blocking channel's Receive never waits.
    explicit ApplicationChannel(bool nonBlocking);
    virtual ~ApplicationChannel();
    ApplicationChannel(const ApplicationChannel&) = delete;
    ApplicationChannel& operator=(const ApplicationChannel&) = delete;

    // The next received message, with the channel it arrived on; null when there is none, on a
    // receive error, and for a message that cannot be one: shorter than its 4-byte id, or one that
    // filled the whole receive buffer (the client cuts what does not fit, so such a message may
    // have been longer, and a cut message is not passed on as if whole). A blocking channel waits
    // without holding the process's receive buffer, so channels of one process never wait for
    // each other.
    virtual std::unique_ptr<NM::NMMessage> Receive();

protected:
    NM::NMClient client_;
    int hubEventChannelId_;
    int spare_ = 0;
};

}  // namespace CoreSystem
