#pragma once
// The reset of the simulated device, for tests: every part of the platform and of the simulation
// that keeps state of its own adds what it forgets here.

#include <functional>

namespace Platform {

// Forgets every simulated device, program, register, name, log line, recorded command and
// scheduled action, and goes back to the start of virtual time. For tests.
void ResetSimulation();

// Adds what a part of the simulated device forgets of its own on ResetSimulation; these run
// first, in the order they were added, while the rest still stands.
void AtResetSimulation(std::function<void()> forget);

}  // namespace Platform
