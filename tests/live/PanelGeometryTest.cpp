// The live page's panel: a shown pixel becomes the touch the driver reports on the panel as
// built, whatever the rotation, and the front keys the page draws stand where the UI draws
// their buttons, so that a tap at a key's place on the shown frame hits that very button.

#include "bootloader/ui/UIManager.h"
#include "tools/live/PanelGeometry.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(PanelGeometryTest, ShownPixelsBecomeTouchesOnThePanelAsBuilt)
{
    struct Case {
        int rotation;
        int shownX, shownY;
        int touchX, touchY;
    };
    // 800 x 480 panel; turned by 90 or 270 degrees the shown frame is 480 x 800.
    const Case cases[] = {
        {0, 0, 0, 0, 479},     {0, 799, 479, 799, 0},   {0, 10, 20, 10, 459},
        {90, 0, 0, 799, 479},  {90, 479, 799, 0, 0},    {90, 10, 20, 779, 469},
        {180, 0, 0, 799, 0},   {180, 799, 479, 0, 479}, {180, 10, 20, 789, 20},
        {270, 0, 0, 0, 0},     {270, 479, 799, 799, 479}, {270, 10, 20, 20, 10},
    };
    for (const Case& c : cases) {
        Live::PanelGeometry geometry(800, 480, c.rotation);
        int x = -1, y = -1;
        geometry.TouchAt(c.shownX, c.shownY, x, y);
        EXPECT_EQ(x, c.touchX) << c.rotation << " " << c.shownX << "," << c.shownY;
        EXPECT_EQ(y, c.touchY) << c.rotation << " " << c.shownX << "," << c.shownY;
        int backX = -1, backY = -1;
        geometry.ShownAt(x, y, backX, backY);
        EXPECT_EQ(backX, c.shownX);
        EXPECT_EQ(backY, c.shownY);
    }
}

TEST(PanelGeometryTest, AFrontKeysPlaceOnTheShownFrameHitsItsButton)
{
    const std::regex key("\\{\"button\":(\\d),\"key\":(\\d+),\"x\":(-?\\d+),\"y\":(-?\\d+),\"size\":60,\"name\":\"[^\"]*\"\\}");
    for (const auto& entry : Boot::UIManager::LayoutTable()) {
        const Boot::UIManager::Layout& layout = entry.second;
        for (int rotation : {0, 90, 180, 270}) {
            Live::PanelGeometry geometry(layout.width, layout.height, rotation);
            const std::string json = geometry.FrontKeysJson(entry.first);
            int keys = 0;
            for (std::sregex_iterator match(json.begin(), json.end(), key), end; match != end; ++match) {
                const int button = std::stoi((*match)[1]);
                const int x = std::stoi((*match)[3]);
                const int y = std::stoi((*match)[4]);
                EXPECT_EQ(std::stoi((*match)[2]), layout.buttons[button - 1].keyCode);
                int touchX = 0, touchY = 0;
                geometry.TouchAt(x + 30, y + 30, touchX, touchY);
                const int number = Boot::UIManager::ButtonAtPoint(layout, touchX, touchY);
                EXPECT_EQ(number, button == 5 ? 6 : button)
                    << "display type " << entry.first << ", rotation " << rotation << ", button " << button;
                ++keys;
            }
            int withKey = 0;
            for (const Boot::UIManager::Button& button : layout.buttons) {
                withKey += button.keyCode != 0;
            }
            EXPECT_EQ(keys, withKey) << json;
        }
    }
}

}  // namespace
