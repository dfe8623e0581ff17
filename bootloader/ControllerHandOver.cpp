#include "bootloader/ControllerHandOver.h"

#include "bootloader/ApplicationController.h"

namespace Boot {

int RunApplicationController()
{
    // The controller lives for one run of its loop, which returns only after the device has been
    // told to shut down.
    ApplicationController controller;
    return controller.Run();
}

}  // namespace Boot
