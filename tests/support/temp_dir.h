#pragma once
// A fresh folder under the test run's private temporary root, removed when dropped.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// Writes `data` into an existing file as another program does, never making or truncating it: at its
// end (`echo >>`) or over its start (`head -c N /dev/zero 1<> file`). False when it could not.
enum class WriteAt { end, start };
bool write_into(const std::filesystem::path& file, std::string_view data, WriteAt at);

// The private root every test of this process writes below (HOME, XDG folders and TMPDIR point into it).
const std::filesystem::path& test_root();

// The names a folder holds, sorted, exactly as its file system spells them; none when it cannot be read.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        out.push_back(it->path().filename().native());
    std::sort(out.begin(), out.end());
    return out;
}

// Every file of a tree, by its path below `dir` ("sub/f.txt") -> its content (links are followed).
inline std::map<std::string, std::string> files_below(const std::filesystem::path& dir, const std::string& prefix = {}) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string key = prefix + it->path().filename().string();
        if (it->is_directory())
            out.merge(files_below(it->path(), key + "/"));
        else
            out[key] = read_file(it->path());
    }
    return out;
}

}  // namespace folvin::test
