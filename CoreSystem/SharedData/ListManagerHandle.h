#pragma once
// What other objects hold of the list manager (the application manager keeps one). It carries no
// state of its own: every ListManager operation works on the process's list state, so making or
// dropping a handle does nothing.

namespace ListManager {

class Handle {
public:
    Handle() = default;
    ~Handle() = default;
};

}  // namespace ListManager
