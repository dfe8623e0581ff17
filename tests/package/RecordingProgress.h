/*
 * Stores each Progress call as a percent and text pair in reports, in the order the calls arrive,
 * and Percents gives just the numbers so that a test can compare the sequence.
 */
#pragma once
// A progress target that keeps every report.

#include "bootloader/install/ProgressTarget.h"

#include <string>
#include <utility>
#include <vector>

namespace PackageTests {

class RecordingProgress : public Boot::ProgressTarget {
public:
    void Progress(int percent, const std::string& text) override { reports.emplace_back(percent, text); }

    std::vector<int> Percents() const
    {
        std::vector<int> percents;
        for (const auto& report : reports) {
            percents.push_back(report.first);
        }
        return percents;
    }

    std::vector<std::pair<int, std::string>> reports;
};

}  // namespace PackageTests
