#pragma once
// The screens' embedded pictures, each decoded from its PNG once, on first use, and kept in the
// canvas's B, G, R, A byte order for as long as the store lives (the UI manager's life).

#include "bootloader/ui/canvas/Canvas.h"

#include <map>
#include <vector>

namespace Boot {

class PictureStore {
public:
    PictureStore() = default;
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    // The decoded picture; null for an id the program carries no picture for, or whose PNG does
    // not decode (then it is not tried again).
    const Canvas::Image* Get(int id);

private:
    struct Picture {
        std::vector<unsigned char> pixels;
        Canvas::Image image;
        bool usable = false;
    };
    static bool Decode(int id, Picture& picture);

    std::map<int, Picture> pictures_;
};

}  // namespace Boot
