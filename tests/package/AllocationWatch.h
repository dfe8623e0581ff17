#pragma once
// Watches the sizes that operator new is asked for while an object of this class lives (this
// test program replaces the global operator new to see them).

#include <cstddef>

namespace PackageTests {

class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // The largest single allocation since construction.
    size_t Largest() const;
};

}  // namespace PackageTests
