#include "ControllerHandOver.h"

#include <iostream>

namespace Boot {

int RunApplicationController()
{
    // HAND-OVER: the application controller is not part of this build yet, so start-up hands the
    // device over to nothing and ends here. Once it is built, this body becomes
    //     Boot::ApplicationController controller;
    //     return controller.Run();
    // (the controller constructed with its default constructor, destroyed before returning).
    std::cout << "Bootloader: no application controller in this build; start-up ends here" << std::endl;
    return 0;
}

}  // namespace Boot
