#pragma once
// Component type 9: tuning data or firmware for the touch controller. An Atmel controller (its
// node "/dev/atmel-tune" opens) loads the component from the tune file "/tmp/tune.xcfg"; a UICO
// controller takes it chunk by chunk through its driver "/dev/touch-dura".

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class FirmwareImage;

class TouchInstaller : public ComponentInstallerBase {
public:
    static constexpr const char* kAtmelPath = "/dev/atmel-tune";
    static constexpr const char* kUicoPath = "/dev/touch-dura";
    static constexpr const char* kTuneFilePath = "/tmp/tune.xcfg";
    static constexpr unsigned kLoadAtmelTune = 0x80040502;
    static constexpr unsigned kProgramUicoTune = 0x40040540;
    // The Atmel command carries the tune file's path in a buffer of this size, NUL-padded.
    static constexpr size_t kTunePathBufferSize = 32;

    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;

private:
    int InstallAtmel(int descriptor, const InstallPackageEntry& entry, const FirmwareImage& image,
                     InstallLog& log) const;
    int InstallUico(const InstallPackageEntry& entry, FirmwareImage& image, InstallLog& log) const;
};

}  // namespace Boot
