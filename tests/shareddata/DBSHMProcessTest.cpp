// The store between processes: a writer in a forked child and a reader here share the mapping;
// the mutex keeps every batch whole.
#include "tests/support/DBSHMFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostProgram.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <string>

namespace DBSHMTest {
namespace {

class DBSHMProcessTest : public DBSHMFixture {};

// The writer writes the pair (i, -i) in one batch; a reader that ever saw the halves of two
// different batches, or a value that is no whole number of the sequence, saw a torn write.
TEST_F(DBSHMProcessTest, AReaderNeverSeesATornWrite)
{
    if (TestSupport::RunsUnderEmulator()) {
        GTEST_SKIP() << TestSupport::kEmulatedStartTime;
    }
    constexpr int kWrites = 20000;
    Define(1, 0, 100, 0, 1);
    Define(2, 0, 100, 0, 1);
    fflush(stdout);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        uint32_t keys[] = {1, 2};
        for (int i = 1; i <= kWrites; ++i) {
            double values[] = {static_cast<double>(i), -static_cast<double>(i)};
            DBSHM::SetMany(2, keys, values);
        }
        _exit(0);
    }
    uint32_t keys[] = {1, 2};
    int reads = 0;
    int torn = 0;
    int status = 0;
    double last = 0;
    bool done = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(writer, SIGKILL);
            waitpid(writer, &status, 0);
            FAIL() << "the writer did not finish its " << kWrites << " writes within 60 s; " << reads << " reads";
        }
        done = waitpid(writer, &status, WNOHANG) == writer;
        double values[2] = {0, 0};
        uint32_t flags[2] = {0, 0};
        DBSHM::GetManyWithValidity(2, keys, values, flags);
        if (flags[0] != 1 || flags[1] != 1 || values[1] != -values[0] || values[0] < last ||
            values[0] != std::floor(values[0]) || values[0] > kWrites) {
            ++torn;
        }
        last = values[0];
        ++reads;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(last, static_cast<double>(kWrites));
}

// A writer killed holding the store's lock may have applied part of its values: the process that
// takes the lock over says so in the system log, once, and the store goes on as before.
TEST_F(DBSHMProcessTest, TakingTheLockOverFromADeadWriterIsLogged)
{
    Define(1, 0, 100, 0, 1);
    fflush(stdout);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        Platform::SharedMutexLock(Store().mutex);
        _exit(0);
    }
    ASSERT_EQ(TestSupport::ChildProcess::WaitForChild(writer), 0) << "the writer taking the lock did not end within 10 s";
    const std::string line = "lock taken over from a process that died holding it";
    EXPECT_EQ(std::string::npos, ReadFile("/.host/slog.log").find(line));
    DBSHM::Set(1, 5);
    DBSHM::Set(1, 6);
    const std::string log = ReadFile("/.host/slog.log");
    const size_t at = log.find(line);
    ASSERT_NE(std::string::npos, at) << log;
    EXPECT_EQ(std::string::npos, log.find(line, at + 1)) << log;
    double value = 0;
    uint32_t flag = 0;
    uint32_t key = 1;
    DBSHM::GetManyWithValidity(1, &key, &value, &flag);
    EXPECT_EQ(6.0, value);
}

}  // namespace
}  // namespace DBSHMTest
