#pragma once
// The display types the host run offers, from the UI's own table (bootloader/ui/DisplayLayouts.def):
// the types an M2 device shows with buttons, each with its panel. Start-up always sets the family to
// M2, so the table's other types with buttons are ones the device shows without any, and a type of
// no buttons could never be confirmed by the scripted person.

#include <string>
#include <vector>

namespace RunDevice {

class DisplayTypes {
public:
    struct Type {
        int code;
        std::string panel;  // "800x480"
    };

    DisplayTypes();

    // In the order of their codes.
    const std::vector<Type>& Offered() const { return offered_; }
    // The panel of an offered type written as the factory data takes it ("1", not "01"); empty
    // when the code is not offered.
    std::string PanelOf(const std::string& code) const;
    // "1, 2, 3, 10 or 17".
    std::string OfferedCodes() const;
    // The offered codes grouped by panel, in the order of the table: "1 or 2 (800x480), 10 (1280x480)".
    std::string OfferedByPanel() const;
    // The codes with buttons that the M2 shows without any, consecutive ones as ranges: "13 to 15".
    std::string ButtonlessCodes() const;

    // "a, b or c".
    static std::string OrList(const std::vector<std::string>& words);
    // Consecutive numbers as a range: "13 to 15"; "4 and 7" when they are not.
    static std::string RangeList(const std::vector<int>& numbers);

private:
    std::vector<Type> offered_;
    std::vector<int> buttonless_;
};

}  // namespace RunDevice
