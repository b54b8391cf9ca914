/*
 * Gives tests their own folders and files below one private root, with helpers for byte-exact file
 * access and socket files. The root is made on first use, and each TempDir takes the next numbered
 * folder in it, emptied at construction and removed at destruction. Creating folders throws on
 * failure, while the cleanup carries on through error codes.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace folvin::test {

namespace fs = std::filesystem;

const fs::path& test_root() {
    // The first call reads TMPDIR and fixes the root for the whole process, so pointing TMPDIR
    // inside the root later does not move it.
    static const fs::path root = [] {
        std::string tmpl = (fs::temp_directory_path() / "folvin-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (!made) std::abort();
        return fs::path(made);
    }();
    return root;
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    path = test_root() / ("t" + std::to_string(counter.fetch_add(1)));
    fs::remove_all(path);
    fs::create_directories(path);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so they can be removed.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are skipped because fs::permissions follows them and would change a folder outside
        // this tree. The mode is widened before the iterator steps into the folder.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator visits only what is below the folder, so the folder itself needs its own
    // change.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

fs::path TempDir::write(std::string_view relative, std::string_view content) const {
    fs::path p = path / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
}

fs::path TempDir::mkdir(std::string_view relative) const {
    fs::path p = path / relative;
    fs::create_directories(p);
    return p;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool write_into(const fs::path& file, std::string_view data, WriteAt at) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | (at == WriteAt::end ? O_APPEND : 0));
    if (fd < 0) return false;
    const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    // close comes first in the condition so that the descriptor is released even after a failed or
    // short write.
    return ::close(fd) == 0 && ok;
}

int bind_socket_at(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The size must stay below the array's, leaving one byte for the terminating zero copied
    // below.
    if (path.native().size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock < 0) return -1;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

}  // namespace folvin::test
