#pragma once
// Runs a program of the host (a tool of the build, cmake) the way a person at a terminal would,
// but with no terminal: standard input reads nothing, standard output and standard error go
// together to a host file, or nowhere when none is named.

#include <chrono>
#include <string>
#include <vector>

namespace TestSupport {

// The words that start one of this build's programs (ov1pack, the bootloader): the program's
// path, after the emulator's in a cross build, whose programs the host cannot start itself.
std::vector<std::string> BuildProgram(const std::string& path);

// True in a cross build, whose tests run under user-mode emulation (qemu-arm on a 64-bit
// kernel), where a few things differ from the device; the tests that meet them skip there.
bool RunsUnderEmulator();
// Why a test of the shared lock held by one process while another waits skips there: the lock
// tells a live holder from a process that reused its pid by the start time in /proc/<pid>/stat,
// and qemu shows a process a start time of its own there, not the one the others read; a waiter
// then takes the live holder for a dead one.
extern const char* const kEmulatedStartTime;

// words[0] is the program's path, the rest its arguments. Returns its exit status, or -1 when it
// could not be started or did not exit normally. A program still running after the limit of real
// time (as this build needs it, Deadline.h) is killed, -1 is returned and the output (standard error when there is no output file)
// ends in a line that says so.
int RunHostProgram(const std::vector<std::string>& words, const std::string& outputHostPath = "",
                   std::chrono::seconds limit = std::chrono::seconds(120));

}  // namespace TestSupport
