#pragma once
// Makes write-side file operations under one device folder fail as a full or failing flash does,
// through the fault hook of the device file calls, and records every such operation it sees. Only
// one plan at a time; it clears the hook when it goes.

#include "platform/FileFaults.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

class FileFaultPlan {
public:
    using Operation = Platform::FileFaults::Operation;
    struct Step {
        Operation operation;
        std::string path;
    };

    // Watches the operations on paths that start with the folder (a device path ending in "/"),
    // and on the folder itself.
    explicit FileFaultPlan(std::string folder = "/fs/etfs/");
    ~FileFaultPlan();
    FileFaultPlan(const FileFaultPlan&) = delete;
    FileFaultPlan& operator=(const FileFaultPlan&) = delete;

    // The index-th watched operation from now on (0 the first) fails with the error; when sticky,
    // every one after it fails too, as on a flash that stays full.
    void FailAt(size_t index, int error, bool sticky);
    // Every watched operation fails from now on.
    void FailAll(int error) { FailAt(0, error, true); }
    // Only operations of this kind whose path holds the text count, for FailAt's index too.
    void OnlyMatching(Operation operation, std::string part);
    // The same for operations of any kind.
    void OnlyMatching(std::string part);
    // Stops failing (the operations are still counted).
    void Stop();

    std::vector<Step> Seen() const;
    size_t Count() const;
    size_t Failed() const;

private:
    int Decide(Operation operation, const std::string& path);

    mutable std::mutex mutex_;
    std::string folder_;
    bool matching_ = false;
    bool anyOperation_ = true;
    Operation matchOperation_ = Operation::Create;
    std::string matchPart_;
    bool armed_ = false;
    size_t failAt_ = 0;
    int error_ = 0;
    bool sticky_ = false;
    size_t counted_ = 0;  // watched operations since the plan was armed
    size_t failed_ = 0;
    std::vector<Step> seen_;
};

}  // namespace TestSupport
