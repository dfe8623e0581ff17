#pragma once
// Where things are on the panel the live page shows. The page shows each frame as the person
// sees it (the drawing area, turned by the display's rotation, top row first); the touch driver
// reports positions on the panel as it is built (x from the left, y up from the bottom edge),
// whatever the rotation. The layout buttons' positions are given in that frame too, and drawn
// where the rotation puts them.

#include "bootloader/ui/UIManager.h"

#include <string>

namespace Live {

class PanelGeometry {
public:
    // The panel as built (width x height) and the rotation in degrees (0, 90, 180 or 270).
    PanelGeometry(int panelWidth, int panelHeight, int rotation);

    // The size of the frames the page shows.
    int ShownWidth() const { return shownWidth_; }
    int ShownHeight() const { return shownHeight_; }
    int Rotation() const { return rotation_; }

    // The touch position of the shown pixel (x from the left, y from the top row), clamped to the
    // panel.
    void TouchAt(int shownX, int shownY, int& touchX, int& touchY) const;
    // The shown pixel of a touch position (the other way round).
    void ShownAt(int touchX, int touchY, int& shownX, int& shownY) const;

    // The front keys of the display type's layout, as the page lays them out: a JSON array of
    // {"button", "key", "x", "y", "size", "name"}, x and y the top-left corner of the button's icon
    // on the shown frame, the name what the screens do with it. A button without a key is left out.
    std::string FrontKeysJson(int displayType) const;

private:
    int panelWidth_;
    int panelHeight_;
    int rotation_;
    int shownWidth_;
    int shownHeight_;
};

}  // namespace Live
