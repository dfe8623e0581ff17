// The deadlines of waits on the program: a wait that ends in time goes on as before; one that
// does not fails at the deadline with what it waited for, and a host program still running then
// is killed with a line that says so.

#include "tests/support/ChildProcess.h"
#include "tests/support/Deadline.h"
#include "tests/support/HostProgram.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(DeadlineTest, AWaitThatEndsInTimeGoesOn)
{
    const auto start = std::chrono::steady_clock::now();
    {
        TestSupport::Deadline deadline("nothing much", 60s);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(DeadlineTest, AWaitPastItsDeadlineFailsThereSayingWhatItWaitedFor)
{
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    TestSupport::ChildProcess child([&] {
        ::dup2(pipe[1], 2);
        TestSupport::Deadline deadline("the screen that never ends", 1s);
        std::this_thread::sleep_for(60s);
        return 0;
    });
    ::close(pipe[1]);
    const int status = child.Wait(30s);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipe[0]);
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("FAILED at the deadline: waited"), std::string::npos) << said;
    EXPECT_NE(said.find("for the screen that never ends"), std::string::npos) << said;
}

TEST(DeadlineTest, AHostProgramPastItsDeadlineIsKilledAndSaidSo)
{
    char path[] = "/tmp/deadline-test-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::close(file);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TestSupport::RunHostProgram({"/bin/sleep", "60"}, path, 1s), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("/bin/sleep did not end within"), std::string::npos) << text.str();
    std::remove(path);
    // One that ends in time gives its status.
    EXPECT_EQ(TestSupport::RunHostProgram({"/bin/sh", "-c", "exit 3"}), 3);
}

}  // namespace
