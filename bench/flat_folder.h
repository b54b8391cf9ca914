// A folder of many empty files for the benchmarks, made with bare system calls.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

namespace folvin::bench {

// Makes `n` empty files file-1000000.txt … in `dir` unless it holds that many entries already.
inline void make_flat(const std::filesystem::path& dir, std::size_t n) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    if (static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})) == n) return;
    std::printf("making %zu files in %s …\n", n, dir.c_str());
    std::fflush(stdout);
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = "file-" + std::to_string(1000000 + i) + ".txt";
        const int fd = ::openat(d, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    ::close(d);
}

}  // namespace folvin::bench
