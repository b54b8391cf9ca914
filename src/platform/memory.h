#pragma once
// Preparing large blocks of memory before they are written, and blocks of scratch memory that the
// system may back with large pages.
#include <cstddef>

namespace folvin::platform {

// Maps the whole pages inside a block that is about to be written, in one call rather than one
// page fault per page, asking for large pages where the block spans them. Several threads may
// prepare disjoint parts of one block at once. Never fails: where the system cannot do it, the
// pages are mapped on first write as usual.
void populate_for_writing(void* block, std::size_t bytes);

// Asks the system to back the large-page-aligned interior of a block with large pages (fewer,
// cheaper page faults for big arrays). A hint only.
void advise_large_pages(void* block, std::size_t bytes);

// The size of a large page (2 MiB on x86-64); scratch blocks are multiples of it.
inline constexpr std::size_t LARGE_PAGE_BYTES = std::size_t(2) << 20;

// A block of zeroed scratch memory of at least `bytes` bytes, aligned to LARGE_PAGE_BYTES and
// advised for large pages; nullptr when the system refuses. Released with free_scratch_block and
// the same size.
void* map_scratch_block(std::size_t bytes);
void free_scratch_block(void* block, std::size_t bytes);

// Gives memory the allocator holds free (in every thread's pool) back to the system, so that the
// resident size falls after large blocks were freed. Costs a walk of the free lists.
void release_free_memory();

// Blocks of 1 MiB and more (decoded pictures) get mappings of their own from now on, so that freeing
// one gives it back to the system at once, whichever thread allocated it. Without this the allocator
// raises that bound after the first large free and keeps later pictures in per-thread pools whose
// free tops it never returns. Process-wide; calling it again changes nothing.
void map_large_blocks_apart();

}  // namespace folvin::platform
