// Undoing a deletion across file systems against the deletion itself: files on one file system (a
// tmpfs) are deleted into the trash folder on another (the disk: copy, one flush, removal of the
// sources), then the deletion is undone (the same work the other way). Two shapes: one folder that
// holds the files in folders of 100, and the same number of files deleted as separate items of one
// folder (a Ctrl+A in a big folder). Prints both wall times and the ratio undo / delete (goal: at most
// 1.5; both do the same amount of copying, flushing and removing), and the floor of the undo, the
// same files moved back with `cp -a` and `rm -rf`, with the ratio undo / floor (goal: at most 1.5).
//
// Usage: delete_undo_bench [files] [bench folder]; 50,000 files and $FOLVIN_BENCH_DIR (else /var/tmp)
// by default. The source is a tmpfs mounted in a private mount namespace (needs root or a user
// namespace).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "bench_stats.h"
#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/trash.h"
#include "files/undo.h"

namespace files = folvin::files;

namespace {

namespace fs = std::filesystem;
using folvin::bench::Clock;
using folvin::bench::ms_since;

constexpr int kPerFolder = 100;

void write_file(const fs::path& p, std::size_t size) {
    static const std::string bytes(4096, 'x');
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);
}

std::size_t size_of(int i) { return 512 * (1 + static_cast<std::size_t>(i) * 2654435761u % 8); }

// `n` files of 0.5 to 4 KiB in folders of 100 below `top`; gives `top`.
std::vector<fs::path> make_tree(const fs::path& top, int n) {
    for (int i = 0; i < n; ++i) {
        const fs::path dir = top / ("folder " + std::to_string(i / kPerFolder));
        if (i % kPerFolder == 0) fs::create_directories(dir);
        write_file(dir / ("file-" + std::to_string(i) + ".dat"), size_of(i));
    }
    return {top};
}

// `n` files side by side in `top`; gives each of them.
std::vector<fs::path> make_items(const fs::path& top, int n) {
    fs::create_directories(top);
    std::vector<fs::path> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(top / ("file-" + std::to_string(i) + ".dat"));
        write_file(out.back(), size_of(i));
    }
    return out;
}

std::size_t count_files(const fs::path& top) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        n += it->is_regular_file(ec) ? 1 : 0;
    return n;
}

struct Times {
    double deletion = 0, undo = 0, floor = 0;
};

void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

// The floor of the undo: the same files moved back by the system's tools, `cp -a` from the disk to
// the tmpfs and `rm -rf` on the disk, of a copy of the trash folder made (and flushed) beforehand.
double bare_move_back(const fs::path& trash, const fs::path& root, const fs::path& mnt) {
    const fs::path from = root / "floor-source", to = mnt / "floor";
    run("cp -a '" + trash.string() + "' '" + from.string() + "'");
    ::sync();
    const auto t0 = Clock::now();
    run("cp -a '" + from.string() + "' '" + to.string() + "' && rm -rf '" + from.string() + "'");
    const double ms = ms_since(t0);
    fs::remove_all(to);
    return ms;
}

// Deletes `paths`, then undoes it; checks that every file is back.
Times delete_then_undo(const std::vector<fs::path>& paths, const fs::path& top, int n, const fs::path& root,
                       const fs::path& mnt) {
    ::sync();
    Times t;
    files::PENDING_FILE_OPS.fetch_add(1);
    auto t0 = Clock::now();
    files::delete_files_task(paths, {});
    t.deletion = ms_since(t0);
    if (fs::exists(top) && count_files(top) != 0) {
        std::fprintf(stderr, "the deletion did not complete\n");
        std::exit(1);
    }
    auto records = files::take_undo_records();
    if (records.size() != 1) std::exit(1);
    t.floor = bare_move_back(records[0].transfers.at(0).destination.parent_path(), root, mnt);
    ::sync();
    files::PENDING_FILE_OPS.fetch_add(1);
    t0 = Clock::now();
    files::undo_move_task(records[0].transfers, true, {});
    t.undo = ms_since(t0);
    files::take_op_feedback();
    if (count_files(top) != static_cast<std::size_t>(n)) {
        std::fprintf(stderr, "the undo brought back %zu of %d files\n", count_files(top), n);
        std::exit(1);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 50'000;
    const char* env = std::getenv("FOLVIN_BENCH_DIR");
    const fs::path base = argc > 2 ? fs::path(argv[2]) : env && *env ? fs::path(env) : fs::path("/var/tmp");
    std::string tmpl = (base / "folvin-undo-bench-XXXXXX").string();
    if (n <= 0 || !::mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "usage: delete_undo_bench [files] [bench folder]\n");
        return 1;
    }
    const fs::path root = tmpl;
    const fs::path mnt = root / "source-volume";
    fs::create_directories(mnt);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1g,mode=0755") != 0) {
        std::printf("skipped: needs a private mount namespace for its source tmpfs (%s)\n", std::strerror(errno));
        fs::remove_all(root);
        return 0;
    }
    // The trash folder on the disk; none can be made on the source volume, so deleting copies.
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    std::ofstream(mnt / (".folvin-trash-" + std::to_string(::getuid()))) << "no trash here";

    std::printf("%d files, tmpfs -> %s\n", n, root.c_str());
    for (const bool items : {false, true}) {
        const fs::path top = mnt / (items ? "items" : "tree");
        const auto paths = items ? make_items(top, n) : make_tree(top, n);
        const Times t = delete_then_undo(paths, top, n, root, mnt);
        std::printf("%-34s delete %9.1f ms   undo %9.1f ms wall   ratio undo/delete %.2f (goal <= 1.50: %s)\n",
                    items ? "as separate items of one folder:" : "as one folder of folders:", t.deletion, t.undo,
                    t.undo / t.deletion, t.undo / t.deletion <= 1.5 ? "met" : "MISSED");
        std::printf("%-34s cp -a + rm -rf %9.1f ms wall   ratio undo/floor %.2f (goal <= 1.50: %s)\n", "", t.floor,
                    t.undo / t.floor, t.undo / t.floor <= 1.5 ? "met" : "MISSED");
        fs::remove_all(top);
        for (const auto& dir : files::trash_dirs_in_use()) fs::remove_all(dir);
    }
    ::umount2(mnt.c_str(), MNT_DETACH);
    fs::remove_all(root);
    return 0;
}
