#pragma once
// name_attach(): process names registered in the path space. A name can be attached once.

#include <string>

namespace Platform {

// Returns a handle (> 0), or -1 with errno EEXIST when the name is taken.
int NameAttach(const std::string& name);
int NameDetach(int handle);
bool IsNameAttached(const std::string& name);
void ResetNames();

}  // namespace Platform
