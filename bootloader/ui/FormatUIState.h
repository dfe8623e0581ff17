#pragma once
// The flash format: deletes the eMMC partitions, makes one QNX6 partition over the whole
// device, makes its file system, mounts it at "/fs/etfs" and proves it can write a file there,
// showing each stage and the result.

#include "bootloader/ui/UIState.h"

#include <string>

namespace Boot {

class FormatUIState : public UIState {
public:
    using UIState::UIState;

    // The format; returns 0.
    int Run() override;
    // Every button leaves.
    UIState* OnEvent(int button) override;
    void Draw() override;

protected:
    std::string WindowName() const override;
    // The picture of the result stays while the result does; the text changes.
    void DrawStill() override;
    void DrawChanging() override;
    std::string StillKey() const override;

public:

    const std::string& StatusText() const { return statusText_; }
    // 1 while the format runs and after a success, 0 after a failure.
    int Result() const { return result_; }

private:
    void Stage(const char* text);

    std::string statusText_;
    int result_ = 1;
};

}  // namespace Boot
