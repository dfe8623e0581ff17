/*
 * Runs test bodies in forked children and keeps their pids in children_ until Wait reaps them, so
 * TearDown can kill and reap any still running. Signal passes one-byte tokens through a pipe
 * between parent and children. ReceiveWithin and Message help a body exchange messages through
 * NM::NMClient.
 */
#include "tests/support/MessagingFixture.h"

#include "platform/Clock.h"
#include "tests/support/Eventually.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace MessagingTest {

void MessagingFixture::SetUp()
{
    DeviceTest::SetUp();
    NM::ConnectionManagement::unmap();
    Platform::Clock::UseVirtualTime(false);
}

void MessagingFixture::TearDown()
{
    for (pid_t child : children_) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    NM::ConnectionManagement::unmap();
    DeviceTest::TearDown();
}

void MessagingFixture::MakeRegistry(int slots) { ASSERT_NE(NM::ConnectionManagement::create(slots), nullptr); }

pid_t MessagingFixture::Spawn(const std::function<int()>& body)
{
    // Flushing first stops the child, which inherits stdout's buffer, from writing the parent's
    // pending output a second time.
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        Platform::Clock::UseVirtualTime(false);
        int result = body();
        fflush(stdout);
        // _exit skips atexit handlers and static destructors, so the child does not run the test
        // process's cleanup.
        _exit(result);
    }
    if (child > 0) {
        children_.push_back(child);
    }
    return child;
}

int MessagingFixture::Wait(pid_t child, std::chrono::milliseconds within)
{
    int status = 0;
    pid_t done = 0;
    TestSupport::Eventually([&] { return (done = waitpid(child, &status, WNOHANG)) != 0; }, within);
    // A child that has not ended in time is killed and reaped, so no zombie remains, and the
    // result is -1.
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        status = -1;
    }
    // A reaped pid leaves the list, so TearDown never signals a pid that may have been reused
    // since.
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (*it == child) {
            children_.erase(it);
            break;
        }
    }
    // A child that ended through a signal also gives -1.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Signal::Signal()
{
    if (pipe(fds_) != 0) {
        // If pipe fails, both ends are set to -1, so Raise's write and Await's poll find no
        // descriptor to use.
        fds_[0] = fds_[1] = -1;
    }
}

Signal::~Signal()
{
    close(fds_[0]);
    close(fds_[1]);
}

void Signal::Raise()
{
    char byte = 1;
    ssize_t written = write(fds_[1], &byte, 1);
    (void)written;
}

bool Signal::Await(std::chrono::milliseconds within)
{
    pollfd entry{fds_[0], POLLIN, 0};
    // One byte is read for each ready poll, so each Raise satisfies exactly one Await.
    if (poll(&entry, 1, static_cast<int>(within.count())) != 1) {
        return false;
    }
    char byte;
    return read(fds_[0], &byte, 1) == 1;
}

int ReceiveWithin(NM::NMClient& client, int* channelId, void* buffer, int size, std::chrono::milliseconds within)
{
    auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        int received = client.recvMsg(channelId, buffer, size);
        // recvMsg returns -1 while nothing has come; the loop retries every 200 microseconds until
        // the deadline.
        if (received != -1 || std::chrono::steady_clock::now() > deadline) {
            return received;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::vector<unsigned char> Message(int id, const std::vector<int>& words)
{
    std::vector<unsigned char> bytes(4 + 4 * words.size());
    // The id fills the first four bytes and the words follow, all in host byte order.
    std::memcpy(bytes.data(), &id, 4);
    if (!words.empty()) {
        std::memcpy(bytes.data() + 4, words.data(), 4 * words.size());
    }
    return bytes;
}

}  // namespace MessagingTest
