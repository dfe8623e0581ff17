#ifndef BENCH_FIGURETABLE_H
#define BENCH_FIGURETABLE_H

#include <string>
#include <vector>

// The figures a benchmark measured against their targets. Each is printed when it is added, as
// "NAME: ratio 0.55 (target at most 0.8)" or "NAME: 12.3 MiB (target under 64 MiB)" (the lines
// scripts/bench.sh keeps), and again at the end as one row of a table with its verdict. A missed
// target is reported, never a failure.
class FigureTable {
public:
    // A ratio of times that should be at most target.
    void Ratio(const std::string& name, double value, double target);
    // A memory size in MiB that should stay under target.
    void Memory(const std::string& name, double mebibytes, double target);
    // A figure that could not be measured in this run, and why: "NAME: not measured (why)".
    void NotMeasured(const std::string& name, const std::string& why);
    // The table: figure, measured, target, verdict ("met", "missed" or "not measured").
    void Print() const;

private:
    struct Row {
        std::string name, measured, target, verdict;
    };
    std::vector<Row> rows_;
};

#endif
