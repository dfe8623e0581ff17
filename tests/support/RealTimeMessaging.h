#pragma once
// Messaging between the threads of this one process, set up as by different processes: the
// platform's channels in real time (virtual time would make a send wait for the receiving
// thread), a fresh registry "/Notification", and raw frames handed straight to a subscriber's
// receive channel.

namespace TestSupport {

// Real time, and a new registry of the given slots mapped in this process (any mapped before is
// let go); false when the registry could not be made.
bool StartRealTimeMessaging(int slots);

// A side-channel connection to the receive channel of the subscriber of the channel id (a
// client of this process), or -1 when there is none.
int ConnectToSubscriber(int channelId);

}  // namespace TestSupport
