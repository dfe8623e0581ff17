#pragma once
// Tests of the message client between real processes of one simulated device: each test gets a
// fresh registry "/Notification"; children are forked and run in real time, as does the parent
// (messages cross processes, so only real time means the same to both sides).

#include "tests/support/DeviceTest.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/NMClient.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace MessagingTest {

class MessagingFixture : public TestSupport::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the registry with the given slots and maps it in this process (children inherit it).
    void MakeRegistry(int slots);

    // Forks a child that runs the body in real time and exits with its result (0 for success).
    pid_t Spawn(const std::function<int()>& body);
    // The child's exit status, or -1 when it did not end within the time (it is then killed).
    int Wait(pid_t child, std::chrono::milliseconds within = std::chrono::seconds(10));

    std::vector<pid_t> children_;
};

// A pipe for "ready" and "done" signals between parent and children.
class Signal {
public:
    Signal();
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void Raise();
    // Whether a raise came within the time (each raise is taken once).
    bool Await(std::chrono::milliseconds within = std::chrono::seconds(5));

private:
    int fds_[2];
};

// Polls a non-blocking client until a message comes or the time passes; its size or -1.
int ReceiveWithin(NM::NMClient& client, int* channelId, void* buffer, int size,
                  std::chrono::milliseconds within = std::chrono::seconds(3));

// A message of the given id and payload words, as bytes to send.
std::vector<unsigned char> Message(int id, const std::vector<int>& words);

}  // namespace MessagingTest
