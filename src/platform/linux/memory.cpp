// Prefaulting with madvise(MADV_POPULATE_WRITE) (Linux 5.14 and later; ignored before), large pages
// through transparent huge pages (MADV_HUGEPAGE; ignored where they are switched off).
#include "platform/memory.h"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace folvin::platform {

namespace {

std::uintptr_t round_up(std::uintptr_t v, std::uintptr_t to) { return (v + to - 1) & ~(to - 1); }
std::uintptr_t round_down(std::uintptr_t v, std::uintptr_t to) { return v & ~(to - 1); }

}  // namespace

void advise_large_pages(void* block, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = round_up(begin, LARGE_PAGE_BYTES);
    const std::uintptr_t last = round_down(begin + bytes, LARGE_PAGE_BYTES);
    if (block == nullptr || last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void populate_for_writing(void* block, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = round_up(begin, page);
    const std::uintptr_t last = round_down(begin + bytes, page);
    if (block == nullptr || last <= first) return;
    advise_large_pages(block, bytes);
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    // Each page is written once from here as well, its byte given back as it was: under a hypervisor
    // that maps the pages of its guest's processes lazily, the first write from the process to a page
    // the system mapped still traps, and it should be this thread's, not the one that fills the block.
    for (std::uintptr_t at = first; at < last; at += page) {
        volatile char* const byte = reinterpret_cast<volatile char*>(at);
        *byte = *byte;
    }
}

void* map_scratch_block(std::size_t bytes) {
    const std::size_t size = round_up(bytes, LARGE_PAGE_BYTES);
    // Over-map by one large page and trim, so the block starts on a large-page boundary.
    const std::size_t span = size + LARGE_PAGE_BYTES;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = round_up(begin, LARGE_PAGE_BYTES);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    const std::uintptr_t end = begin + span;
    if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void free_scratch_block(void* block, std::size_t bytes) {
    if (block) ::munmap(block, round_up(bytes, LARGE_PAGE_BYTES));
}

void release_free_memory() { malloc_trim(0); }

void map_large_blocks_apart() {
    // Fixing either bound turns off glibc's sliding of both; pools then also trim their tops past
    // the default 128 KiB.
    static const bool done = [] { return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1; }();
    (void)done;
}

}  // namespace folvin::platform
