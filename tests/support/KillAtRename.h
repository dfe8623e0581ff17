#pragma once
// Ends the process with SIGKILL at a chosen rename (or runs an action there), for tests of what a kill between two steps of
// a write leaves behind. Linked into a test program, this file's rename() and renameat() stand in
// for the C library's (the product's code calls them by those names, std::rename included) and passes every
// call on until a rule is set; set the rule in a forked child only.

#include <string>

namespace TestSupport {

// The next rename whose new name ends with the suffix kills the process: before it is made, or
// just after it is made.
void KillAtRename(const std::string& newNameSuffix, bool afterIt);

// The next rename whose new name ends with the suffix runs the action just after it is made, as
// another process would run between two steps of a write; the rule is gone by then, so the
// action's own renames pass. Set it in a forked child only.
void RunAfterRename(const std::string& newNameSuffix, void (*action)());

}  // namespace TestSupport
