#pragma once
// The bytes a decoder reads: a file read with pread (so a file that shrinks under the decoder just
// ends early, never faults) or a span in memory. Reads never throw.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace folvin::preview {

struct ByteSource {
    int fd = -1;                          // read with pread when >= 0
    std::span<const std::uint8_t> memory; // otherwise read from here
    std::uint64_t size = 0;               // as known when the source was opened
    std::uint64_t pos = 0;
    bool failed = false;                  // a read error happened

    static ByteSource of_memory(std::span<const std::uint8_t> bytes);
    static ByteSource of_file(int fd, std::uint64_t size);

    // Reads up to n bytes at pos and advances; fewer at the end or after an error.
    std::size_t read(void* out, std::size_t n);
    // Reads up to n bytes at an offset without moving pos.
    std::size_t read_at(std::uint64_t offset, void* out, std::size_t n);
    // Exactly n bytes at an offset, or false.
    bool read_exact_at(std::uint64_t offset, void* out, std::size_t n) { return read_at(offset, out, n) == n; }
    // The whole source, when it holds at most `cap` bytes and reads completely.
    std::optional<std::vector<std::uint8_t>> read_all(std::uint64_t cap);
};

}  // namespace folvin::preview
