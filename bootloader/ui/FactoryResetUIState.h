#pragma once
// Asks whether to reset the device to its factory state, then runs the reset with a progress
// bar and leaves its outcome in the UI manager's status code (1 success, 501 failure).
//
// The reset removes the non-volatile data folder and checks the operating-system, application,
// configuration and map areas against the "PackageManifest.pbuff" each of them carries: files the
// manifest does not list are deleted, every listed file must match its MD5 digest.

#include "bootloader/ui/UIState.h"

#include <string>
#include <vector>

namespace Boot {

class FactoryResetUIState : public UIState {
public:
    using UIState::UIState;

    // Before the start: 1 (the loop goes on). Once started: the reset, then 0.
    int Run() override;
    // Button 2 before the start starts the reset and stays; anything else leaves.
    UIState* OnEvent(int button) override;
    void Draw() override;

protected:
    // The question stays until the start; then the frame of the bar stays and the text and the
    // bar change.
    void DrawStill() override;
    void DrawChanging() override;
    std::string StillKey() const override;

public:

    bool Started() const { return started_; }

    // One entry of an area's manifest: a path below the area's prefix and the raw MD5 digest.
    struct ManifestItem {
        std::string path;
        std::string md5;
    };
    // Reads a serialised package manifest; false when the file is missing, is no regular file (a
    // named pipe is not waited on) or does not parse.
    static bool ReadManifest(const std::string& path, std::vector<ManifestItem>& items);

    // True when every area passed its check; the non-volatile data goes first. Nothing is
    // deleted, and the reset fails, when the base folder is empty or relative.
    bool ResetAreas();
    // Checks one area (device paths): deletes the files under the scan root that the manifest
    // in the manifest folder does not list, then compares the digests of the listed files
    // (prefix + listed path). True when the manifest was read and every file matched.
    bool CheckArea(const std::string& manifestFolder, const std::string& scanRoot, const std::string& prefix);

    const std::string& StatusText() const { return statusText_; }
    int Percent() const { return percent_; }

private:
    // Deletes prefix + relative, an unlisted file found under the scan root, when it lies inside
    // the area: no folder from the prefix down to it may be a link.
    void DeleteUnlisted(const std::string& scanRoot, const std::string& prefix, const std::string& relative);

    bool started_ = false;
    std::string statusText_;
    int percent_ = 0;
};

}  // namespace Boot
