/*
 * Polls a condition in real time, sleeping one millisecond between tries, until it holds or the
 * deadline passes.
 */
#include "tests/support/Eventually.h"

#include <thread>

namespace TestSupport {

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        // Checked only after a failed try, so even a zero limit tries the condition once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace TestSupport
