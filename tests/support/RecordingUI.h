#pragma once
// A user interface for installs and installers that keeps every progress report in order and
// answers the password prompt with a fixed text (empty unless set), counting the prompts. It is a
// progress target too, for code that takes only that.

#include "bootloader/install/InstallUserInterface.h"

#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class RecordingUI : public Boot::InstallUserInterface {
public:
    void Progress(int percent, const std::string& text) override { reports.emplace_back(percent, text); }
    std::string GetInput() override
    {
        ++inputs;
        return password;
    }

    // The percentages of the reports, in order.
    std::vector<int> Percents() const
    {
        std::vector<int> percents;
        for (const auto& report : reports) {
            percents.push_back(report.first);
        }
        return percents;
    }

    std::string password;
    int inputs = 0;
    std::vector<std::pair<int, std::string>> reports;
};

}  // namespace TestSupport
