#pragma once
// Hints to the system about how the program will use a block of memory.
#include <cstddef>

namespace folvin::platform {

// Asks for the whole-page parts of a large block that is about to be written through to be backed
// by huge pages where the system offers them, so that filling it costs a few page faults rather
// than one per small page. Never fails; a block smaller than a huge page is left alone.
void prefer_huge_pages(void* block, std::size_t bytes);

}  // namespace folvin::platform
