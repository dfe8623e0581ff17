#pragma once
// The host form of the platform's process calls. No command ever reaches the host's shell: each
// one is recorded (CommandRecord) and, when the program is one the host can play (Programs), its
// part is played inside the device root.
//
// The command language understood is a plain list: words with '...', "..." and \ quoting,
// separated by ";", "&&" or "||", each optionally ended by "&". A command with a pipe or a
// redirection is recorded and not played.

#include <sys/types.h>

#include <string>
#include <vector>

namespace Platform {

// system(): the status in the form of a wait status (exit code << 8).
int System(const std::string& command);

// popen(command, "r") read to its end: false when the command could not be started.
bool RunForOutput(const std::string& command, std::string& output);

// spawnv(): the mode is recorded; the program is started in the background. Returns a process
// id, or -1 with errno ENOENT when the program is neither playable nor present on the device.
pid_t Spawnv(int mode, const char* path, char* const argv[]);

// getprio()/setprio() of the calling process (pid 0).
int GetPrio(pid_t pid);
int SetPrio(pid_t pid, int priority);

}  // namespace Platform
