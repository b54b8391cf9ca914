#pragma once
// A fresh folder under the test run's private temporary root, removed when dropped.
#include <filesystem>
#include <string>
#include <string_view>

namespace folvin::test {

struct TempDir {
    std::filesystem::path path;

    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Creates (or replaces) a file below the folder, making parent folders, and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    std::filesystem::path mkdir(std::string_view relative) const;
};

// Makes a Unix socket bound at `path` (the socket file appears there) and returns its descriptor for
// the caller to close; -1 when it could not (a path too long for a socket address included).
int bind_socket_at(const std::filesystem::path& path);

// Reads a whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

// The private root every test of this process writes below (HOME, XDG folders and TMPDIR point into it).
const std::filesystem::path& test_root();

}  // namespace folvin::test
