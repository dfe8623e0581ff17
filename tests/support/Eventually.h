#pragma once
// Waiting for code that runs on threads of its own (a reader, a timer's thread, a driver's
// thread): the condition is polled every millisecond of real time until it holds.

#include <chrono>
#include <functional>

namespace TestSupport {

// Whether the condition held within the time.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = std::chrono::seconds(10));

}  // namespace TestSupport
