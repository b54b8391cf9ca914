// Transparent huge pages for large blocks (madvise MADV_HUGEPAGE on the 2 MiB-aligned part).
#include "platform/memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace folvin::platform {

void prefer_huge_pages(void* block, std::size_t bytes) {
    constexpr std::uintptr_t HUGE_PAGE = 2u << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE - 1);
    if (block == nullptr || last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace folvin::platform
