#pragma once
// The program's readers of the touch and key drivers' nodes report here what they have taken:
// each reader attaches itself, counts every record it has read from a node and processed, and
// tells when a wait for input found nothing. Whoever feeds the nodes from outside the program
// (on the host: the scripted person) reads from this when the program has taken everything it
// was given, and when the device has been waiting for input in vain.

#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Platform {

class InputReaders {
public:
    // A reader of the nodes: holdsRecords tells whether it still holds records that the program
    // has not taken. Returns the ticket that detaches it again.
    static int Attach(std::function<bool()> holdsRecords);
    static void Detach(int ticket);
    // One whole record read from the node (its device path) has been processed: what it gave is
    // in the reader's queue.
    static void RecordProcessed(const std::string& node);
    // A wait for input ended with nothing to take.
    static void WaitedInVain();

    // The records processed from the node so far.
    static int64_t Processed(const std::string& node);
    // Device time of the last wait for input that found nothing (0 when none was seen).
    static Clock::Nanoseconds LastWaitInVain();
    // True when nodesTaken (told whether any reader is attached) says the nodes hold nothing the
    // readers have not processed, and no attached reader holds records. The readers stay as they
    // are meanwhile.
    static bool AllTaken(const std::function<bool(bool readerAttached)>& nodesTaken);
};

}  // namespace Platform
