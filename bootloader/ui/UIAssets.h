#pragma once
// The pictures and the font the screens draw with, held whole in the program's read-only data:
// PNG files (8-bit RGBA) by picture id, and one TrueType font. The build embeds them from
// bootloader/ui/images/ and bootloader/ui/fonts/.

#include <cstddef>

namespace Boot {

struct EmbeddedFile {
    const unsigned char* data;
    std::size_t size;
};

class UIAssets {
public:
    // The PNG bytes of a picture; {nullptr, 0} for an id the program carries no picture for.
    static EmbeddedFile Picture(int id);
    // The TrueType font every text is set in.
    static EmbeddedFile Font();
};

}  // namespace Boot
