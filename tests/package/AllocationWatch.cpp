/*
 * Replaces the global operator new and delete so that, while an AllocationWatch lives, the largest
 * size asked for is kept in a shared atomic. Memory itself comes from malloc and goes back through
 * free.
 */
#include "tests/package/AllocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void* Allocate(size_t size)
{
    if (watching.load(std::memory_order_relaxed)) {
        size_t seen = largest.load(std::memory_order_relaxed);
        // A failed compare_exchange_weak reloads seen, so the loop ends once largest holds size or
        // something bigger from another thread.
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
    }
    // A request for zero bytes takes one, so that a usable non-null pointer still comes back.
    void* memory = std::malloc(size ? size : 1);
    if (!memory) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }

namespace PackageTests {

AllocationWatch::AllocationWatch()
{
    largest = 0;
    watching = true;
}

AllocationWatch::~AllocationWatch() { watching = false; }

size_t AllocationWatch::Largest() const { return largest.load(); }

}  // namespace PackageTests
