// Shared by the module's portable and Windows sources only.
#pragma once

#include <string>
#include <vector>

namespace base::internal {

// The one store of the process's arguments.
std::vector<std::string>& stored_arguments();

}  // namespace base::internal
