#pragma once
// Where the layout buttons (1 to 5, as the program's layout numbers them) stand on the display
// the program shows, for whoever presses them from outside the program (on the host: the
// scripted person). The program registers the finder; without one no button can be found.

#include <cstdint>
#include <functional>

namespace Platform {

class LayoutButtons {
public:
    // What a layout button stands for: a front key, or a tap at a touch position.
    struct Action {
        bool key = false;
        uint16_t mask = 0;
        int32_t x = 0;
        int32_t y = 0;
    };
    // Finds the button on the display shown (touch: a tap even when a key stands for it); false
    // while the program cannot tell yet.
    using Finder = std::function<bool(int button, bool touch, Action& action)>;

    // An empty finder takes the registered one away.
    static void SetFinder(Finder finder);
    static bool HasFinder();
    // False when no finder is registered or it cannot tell.
    static bool Find(int button, bool touch, Action& action);
};

}  // namespace Platform
