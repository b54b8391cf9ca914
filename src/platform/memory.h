#pragma once
// Preparing large blocks of memory before they are written.
#include <cstddef>

namespace folvin::platform {

// Maps the whole pages inside a block that is about to be written, in one call rather than one
// page fault per page. Several threads may prepare disjoint parts of one block at once. Never
// fails: where the system cannot do it, the pages are mapped on first write as usual.
void populate_for_writing(void* block, std::size_t bytes);

// Gives memory the allocator holds free (in every thread's pool) back to the system, so that the
// resident size falls after large blocks were freed. Costs a walk of the free lists.
void release_free_memory();

}  // namespace folvin::platform
