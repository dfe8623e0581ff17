#pragma once
// The folder that stands for the device's "/". It is made afresh on every run, so it may be only
// a folder that is missing, empty, or one the host run made (a marker in its .host/ folder says
// so); any other folder is refused and nothing in it is deleted.

#include "tools/run-device/RunOptions.h"

#include <string>

namespace RunDevice {

class DeviceRoot {
public:
    // The marker's name in ".host/".
    static constexpr const char* kMarker = "made-by-run.sh";

    explicit DeviceRoot(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }
    // Throws a Refusal unless the folder may be made afresh.
    void CheckMayBeMadeAfresh() const;
    // Throws a Refusal when a package, with the links on its way resolved, or the repository lies
    // inside the folder: they would go with it.
    void CheckHoldsNone(const RunOptions& options, const std::string& repo) const;
    // Deletes what the folder holds (the folder itself stays, so that a mount point serves) and
    // makes its marker; an empty string, or the reason it failed.
    std::string MakeAfresh() const;

private:
    // Whether the folder lies inside this one, as the links resolve.
    bool Holds(const std::string& folder) const;

    std::string path_;
};

}  // namespace RunDevice
