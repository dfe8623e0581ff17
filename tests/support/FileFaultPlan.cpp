/*
 * Installs a hook that the device file calls consult before each operation. Decide filters by
 * folder and by an optional kind and text, records what passes, and returns the planned error
 * number or 0. The settings and records sit behind one mutex, shared by the hook and the test's
 * own calls.
 */
#include "tests/support/FileFaultPlan.h"

namespace TestSupport {

FileFaultPlan::FileFaultPlan(std::string folder) : folder_(std::move(folder))
{
    // The lambda captures this, so the plan must outlive every call through the hook; the
    // destructor clears it.
    Platform::FileFaults::SetHook(
        [this](Operation operation, const std::string& path) { return Decide(operation, path); });
}

FileFaultPlan::~FileFaultPlan() { Platform::FileFaults::SetHook(nullptr); }

void FileFaultPlan::FailAt(size_t index, int error, bool sticky)
{
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    failAt_ = index;
    error_ = error;
    sticky_ = sticky;
    // Counting restarts with each FailAt, so the index counts from this call.
    counted_ = 0;
}

void FileFaultPlan::OnlyMatching(Operation operation, std::string part)
{
    std::lock_guard<std::mutex> lock(mutex_);
    matching_ = true;
    anyOperation_ = false;
    matchOperation_ = operation;
    matchPart_ = std::move(part);
}

void FileFaultPlan::OnlyMatching(std::string part)
{
    std::lock_guard<std::mutex> lock(mutex_);
    matching_ = true;
    anyOperation_ = true;
    matchPart_ = std::move(part);
}

void FileFaultPlan::Stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
}

std::vector<FileFaultPlan::Step> FileFaultPlan::Seen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

size_t FileFaultPlan::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
}

size_t FileFaultPlan::Failed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

int FileFaultPlan::Decide(Operation operation, const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The folder itself counts too, named without its slash (the sync of the folder's entries).
    const bool inside = path.compare(0, folder_.size(), folder_) == 0 ||
                        (folder_.size() > 1 && folder_.back() == '/' && path == folder_.substr(0, folder_.size() - 1));
    if (!inside) {
        return 0;
    }
    // Operations that are filtered out are neither recorded nor counted toward the index.
    if (matching_ && ((!anyOperation_ && operation != matchOperation_) || path.find(matchPart_) == std::string::npos)) {
        return 0;
    }
    // Recorded even when not armed, for example after Stop().
    seen_.push_back({operation, path});
    if (!armed_) {
        return 0;
    }
    const size_t index = counted_++;
    // FailAt(2, e, false) fails only the third watched operation; with sticky set, the third and
    // every later one fail.
    if (index == failAt_ || (sticky_ && index > failAt_)) {
        ++failed_;
        return error_;
    }
    return 0;
}

}  // namespace TestSupport
