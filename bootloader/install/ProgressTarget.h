#pragma once
// Where long operations report how far they are: the UI manager shows it on the loading screen.

#include <string>

namespace Boot {

class ProgressTarget {
public:
    virtual ~ProgressTarget() = default;
    // percent runs from 0 to 100; text says what is being done.
    virtual void Progress(int percent, const std::string& text) = 0;
};

}  // namespace Boot
