#pragma once
// Counting the threads of this process by the name they gave themselves (pthread_setname_np, at
// most 15 characters), as /proc/self/task shows them.

#include <string>

namespace TestSupport {

int ThreadsNamed(const std::string& name);

}  // namespace TestSupport
