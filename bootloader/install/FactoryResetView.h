#pragma once
// What the factory reset shows while it runs: the factory-reset screen draws it.

#include <string>

namespace Boot {

class FactoryResetView {
public:
    virtual ~FactoryResetView() = default;
    // An area's check begins with its text (nothing needs drawing yet).
    virtual void AreaStarted(const std::string& statusText) = 0;
    // How far the digest check of the area is, in whole percent of its listed files: called
    // before the first file and whenever the number changes, and with 100 at the end.
    virtual void ShowPercent(int percent) = 0;
};

}  // namespace Boot
