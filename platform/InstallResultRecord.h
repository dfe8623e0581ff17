#pragma once
// How a boot's install ended, for whoever runs the boot on the host (tools/run-device): when
// DEVICE_RESULT_FILE names a host file (one outside the device root, which nothing in a package
// or on a stick can reach), the result's code and text go into it, as one line
// ("309 Password Incorrect"), replacing what it held. The program's output carries names from
// packages; the runner takes the result from here instead of looking for it in that text.
// On the device, and without the variable, nothing is written.

#include <string>

namespace Platform {

void RecordInstallResult(int code, const std::string& text);

}  // namespace Platform
