#include "platform/LayoutButtons.h"

#include <mutex>

namespace Platform {

namespace {

std::mutex finderMutex;
LayoutButtons::Finder registered;

}  // namespace

void LayoutButtons::SetFinder(Finder finder)
{
    std::lock_guard<std::mutex> lock(finderMutex);
    registered = std::move(finder);
}

bool LayoutButtons::HasFinder()
{
    std::lock_guard<std::mutex> lock(finderMutex);
    return static_cast<bool>(registered);
}

bool LayoutButtons::Find(int button, bool touch, Action& action)
{
    Finder find;
    {
        std::lock_guard<std::mutex> lock(finderMutex);
        find = registered;
    }
    // Called without the lock: the finder asks the program, which may take locks of its own.
    return find && find(button, touch, action);
}

}  // namespace Platform
