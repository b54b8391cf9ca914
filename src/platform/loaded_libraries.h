#pragma once
// Shared libraries of the process: keeping a loaded one resident until the process ends.
//
// Graphics drivers are loaded and unloaded by the Vulkan loader. A driver's allocations that live as
// long as the process are reported by the leak checker of sanitizer builds once the driver is unloaded,
// and then without a name (its code is gone), so they cannot be told apart from real leaks. Keeping the
// driver resident lets the report name it.
#include <cstddef>
#include <string_view>

namespace folvin::platform {

// Marks every loaded library whose file name contains `name_part` as never to be unloaded (it stays
// until the process ends); loads nothing new. The number of libraries marked.
std::size_t keep_loaded_libraries(std::string_view name_part);

}  // namespace folvin::platform
