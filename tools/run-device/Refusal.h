#pragma once
// What the host run cannot use: it ends the run with status 2 before anything is made or deleted.

#include <stdexcept>
#include <string>

namespace RunDevice {

class Refusal : public std::runtime_error {
public:
    explicit Refusal(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace RunDevice
