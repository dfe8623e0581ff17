#ifndef BENCH_SYSTEMCALLCOUNT_H
#define BENCH_SYSTEMCALLCOUNT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The system calls of one command as "strace -f -c -o FILE" counts them, summed over all its
// processes and threads: the number of each call, most frequent first.
class SystemCallCount {
public:
    // Reads strace's summary table; false when the file holds none.
    bool Read(const std::string& path);

    uint64_t Total() const { return total_; }
    // "12.3 (write 4.1, openat 1.0, ...)": the calls per installed file, then the first few calls'.
    std::string PerFile(size_t files, size_t shown = 6) const;

private:
    std::vector<std::pair<std::string, uint64_t>> calls_;
    uint64_t total_ = 0;
};

#endif
