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

// Reads a whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

// The private root every test of this process writes below (HOME, XDG folders and TMPDIR point into it).
const std::filesystem::path& test_root();

}  // namespace folvin::test
