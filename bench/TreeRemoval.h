#ifndef BENCH_TREEREMOVAL_H
#define BENCH_TREEREMOVAL_H

#include <string>

// Removes a host folder and all it holds, like std::filesystem::remove_all, with the files
// unlinked by several threads at once: on a virtual disk each unlink of a synced file waits for
// the disk, and a tree of thousands of files takes seconds one at a time. Links are removed, not
// followed. Nothing happens when the folder is not there.
void RemoveTree(const std::string& folder);

#endif
