#pragma once
// Room in a vector for many values about to be written: the new memory is mapped first, on all cores,
// in pieces of whole large pages, before a value goes in (mapping it page by page as it is first written
// costs a page fault per page, on the one thread that writes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include <tbb/parallel_for.h>

#include "platform/memory.h"

namespace folvin::files {

// Maps the pages of `bytes` at `begin`, which are about to be written.
inline void populate_in_pieces(char* begin, std::size_t bytes) {
    constexpr std::size_t PIECE = platform::LARGE_PAGE_BYTES;
    if (bytes < 2 * PIECE) {
        platform::populate_for_writing(begin, bytes);
        return;
    }
    // Pieces begin at large-page boundaries, so that each can be backed by whole large pages.
    const auto aligned = (reinterpret_cast<std::uintptr_t>(begin) + PIECE - 1) & ~(PIECE - 1);
    const std::size_t head = aligned - reinterpret_cast<std::uintptr_t>(begin);
    const std::size_t pieces = (bytes - head + PIECE - 1) / PIECE;
    tbb::parallel_for(std::size_t(0), pieces + 1, [&](std::size_t i) {
        if (i == 0) {
            platform::populate_for_writing(begin, head);
        } else {
            const std::size_t at = head + (i - 1) * PIECE;
            platform::populate_for_writing(begin + at, std::min(PIECE, bytes - at));
        }
    });
}

// Room for `count` values in `v` and `ahead` more after them: the memory of the first `count` is mapped
// before the values it holds move there, that of the rest only as it is written (room kept ahead costs
// no memory until it is used); nothing when `v` has the room for `count`.
template <class T, class Allocator>
void reserve_for_writing(std::vector<T, Allocator>& v, std::size_t count, std::size_t ahead = 0) {
    if (count <= v.capacity()) return;
    std::vector<T, Allocator> fresh(v.get_allocator());
    fresh.reserve(count + ahead);
    populate_in_pieces(reinterpret_cast<char*>(fresh.data()), (ahead ? count : fresh.capacity()) * sizeof(T));
    fresh.insert(fresh.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(fresh);
}

// The room kept ahead of a list of `count` rows (a folder's, a tab's) for the rows that come later: what
// the watch brings into a shown folder goes there without moving the rows, which in a big folder would
// cost the window every row moved and mapped again. A short list grows in no time and keeps none.
constexpr std::size_t room_ahead(std::size_t count) { return count < 4096 ? 0 : std::max<std::size_t>(4096, count / 8); }

}  // namespace folvin::files
