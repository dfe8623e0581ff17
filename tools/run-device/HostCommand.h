#pragma once
// A program of the host started with its arguments (found on PATH when the name has no slash),
// waited for, and its exit status returned: 128 and the signal when a signal ended it, 127 when it
// could not start. Its output goes where the caller says.

#include <string>
#include <vector>

namespace RunDevice {

class HostCommand {
public:
    explicit HostCommand(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    // "NAME=VALUE" in the program's environment, in place of the host run's own NAME.
    HostCommand& Set(const std::string& nameValue);
    // Both its output streams to the file, which is made afresh; "/dev/null" drops them.
    HostCommand& OutputTo(const std::string& file);
    // Only its error stream to the file.
    HostCommand& ErrorsTo(const std::string& file);

    int Run() const;
    // Starts the program in place of the host run itself; returns only when it could not start.
    void Become() const;

private:
    std::vector<char*> Environment(std::vector<std::string>& storage) const;

    std::vector<std::string> arguments_;
    std::vector<std::string> settings_;
    std::string output_;
    std::string errors_;
};

}  // namespace RunDevice
