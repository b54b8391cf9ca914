/*
 * Linux has nothing to attach or initialise here, so ole_initialize returns false.
 */
#include "platform/console.h"
#include "platform/ole.h"

namespace folvin::platform {

void attach_parent_console() {}

bool ole_initialize() { return false; }

void ole_uninitialize() {}

}  // namespace folvin::platform
