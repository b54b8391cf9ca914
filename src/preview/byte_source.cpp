/*
 * Serves positioned reads from a span or a file descriptor, with the sign of fd choosing the
 * branch. Sequential reads are positioned reads at pos that then advance by the count actually
 * returned. The source copies no bytes until asked and never closes the descriptor, so the span or
 * the open file must outlive it.
 */
#include "preview/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace folvin::preview {

ByteSource ByteSource::of_memory(std::span<const std::uint8_t> bytes) {
    ByteSource s;
    s.memory = bytes;
    s.size = bytes.size();
    return s;
}

ByteSource ByteSource::of_file(int fd, std::uint64_t size) {
    ByteSource s;
    s.fd = fd;
    s.size = size;
    return s;
}

std::size_t ByteSource::read_at(std::uint64_t offset, void* out, std::size_t n) {
    if (n == 0) return 0;
    if (fd < 0) {
        if (offset >= memory.size()) return 0;
        // The offset check above keeps the subtraction from wrapping: 10 bytes, offset 8 and n = 5
        // give min(5, 2) = 2.
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, memory.size() - offset));
        std::memcpy(out, memory.data() + offset, k);
        return k;
    }
    std::size_t done = 0;
    auto* p = static_cast<unsigned char*>(out);
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        // End of file gives a short count and leaves failed unset.
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

std::size_t ByteSource::read(void* out, std::size_t n) {
    const std::size_t k = read_at(pos, out, n);
    pos += k;
    return k;
}

std::optional<std::vector<std::uint8_t>> ByteSource::read_all(std::uint64_t cap) {
    if (size > cap) return std::nullopt;
    if (fd < 0) return std::vector<std::uint8_t>(memory.begin(), memory.end());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    if (read_at(0, out.data(), out.size()) != out.size()) return std::nullopt;
    // A file that grew meanwhile is read as it was; the caller's change check tells.
    return out;
}

}  // namespace folvin::preview
