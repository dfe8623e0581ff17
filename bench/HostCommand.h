#ifndef BENCH_HOSTCOMMAND_H
#define BENCH_HOSTCOMMAND_H

#include <string>
#include <vector>

// A command of the host that a benchmark starts, waits for and times: the program and its words,
// standard output and standard error going to one host file (or nowhere), no standard input.
struct HostCommand {
    std::vector<std::string> words;
    std::string outputPath = "/dev/null";
    // Only standard output goes to outputPath; standard error stays the benchmark's own.
    bool outputOnly = false;
    // "NAME=value" settings that replace the benchmark's own of those names.
    std::vector<std::string> settings;
    // Names of settings the command does not get, whatever the benchmark's own environment holds.
    std::vector<std::string> unset;
};

struct CommandResult {
    bool started = false;
    bool succeeded = false;  // exited with status 0
    double seconds = 0;      // from the start to the end of the wait
    long peakKiB = 0;        // the largest resident size of the command and what it waited for
};

// Starts the command from this process's memory as it is now: the kernel counts the memory a
// spawned program starts from into that program's peak, so this process first gives back what
// it no longer uses and forgets its own peak (ForgetOwnPeakMemory).
CommandResult RunHostCommand(const HostCommand& command);

// Gives the memory this process freed back to the system and starts its peak resident size
// (getrusage's ru_maxrss, and what a program it spawns counts from it) afresh from what it holds
// now. Does nothing where the kernel offers no reset.
void ForgetOwnPeakMemory();

// The full path of a program found on PATH, or empty when there is none.
std::string FindOnPath(const std::string& name);

#endif
