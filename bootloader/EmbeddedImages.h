#pragma once
// The two gzip-compressed tar images the bootloader carries in its data and unpacks into "/tmp/"
// at start-up: the loader image (drivers and their configuration) and the utilities image
// (network services and tools). The build makes them from the folders in bootloader/images/.

namespace Boot {

extern const unsigned char* const loaderImageBegin;
extern const unsigned char* const loaderImageEnd;
extern const unsigned char* const utilitiesImageBegin;
extern const unsigned char* const utilitiesImageEnd;

}  // namespace Boot
