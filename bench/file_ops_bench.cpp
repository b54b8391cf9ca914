// Deleting a tree of 10,000 files from one file system into the trash folder on another (copy,
// one flush per target file system, then removal of the sources), against the honest floor:
// `cp -a` of the same tree followed by `sync`. Prints both wall times and the ratio (goal: at most 2).
//
// The source is a tmpfs mounted in a private mount namespace (needs root or a user namespace);
// the trash folder lies on the disk that holds the bench folder: the first argument, else
// $FOLVIN_BENCH_DIR, else /var/tmp.
#include <algorithm>
#include <chrono>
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

#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/trash.h"
#include "bench_stats.h"

namespace files = folvin::files;

namespace {

namespace fs = std::filesystem;
using folvin::bench::Clock;
using folvin::bench::median;
using folvin::bench::ms_since;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// 10,000 files of 1 to 16 KiB in 100 folders.
void make_tree(const fs::path& top) {
    std::string bytes(16 * 1024, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    for (int f = 0; f < kFolders; ++f) {
        fs::path dir = top / ("folder " + std::to_string(f));
        fs::create_directories(dir);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            std::size_t size = 1024 * (1 + static_cast<std::size_t>((f * kFilesPerFolder + i) * 2654435761u % 16));
            int fd = ::open((dir / ("file-" + std::to_string(i) + ".dat")).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) std::abort();
            ::close(fd);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("FOLVIN_BENCH_DIR");
    fs::path base = argc > 1 ? fs::path(argv[1]) : env && *env ? fs::path(env) : fs::path("/var/tmp");
    std::string tmpl = (base / "folvin-ops-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "cannot make a folder in %s\n", base.c_str());
        return 1;
    }
    const fs::path root = tmpl;
    const fs::path mnt = root / "source-volume";
    fs::create_directories(mnt);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512m,mode=0755") != 0) {
        std::printf("skipped: needs a private mount namespace for its source tmpfs (%s)\n", std::strerror(errno));
        fs::remove_all(root);
        return 0;
    }
    // The trash folder on the disk; none can be made on the source volume, so deleting copies.
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    std::ofstream(mnt / (".folvin-trash-" + std::to_string(::getuid()))) << "no trash here";
    const fs::path tree = mnt / "tree";

    std::vector<double> floor_ms, ours_ms;
    for (int round = 0; round < 3; ++round) {
        make_tree(tree);
        ::sync();
        fs::path copy = root / ("floor-" + std::to_string(round));
        std::string cmd = "cp -a '" + tree.string() + "' '" + copy.string() + "' && sync";
        auto t0 = Clock::now();
        if (std::system(cmd.c_str()) != 0) std::abort();
        floor_ms.push_back(ms_since(t0));
        fs::remove_all(copy);
        ::sync();

        files::PENDING_FILE_OPS.fetch_add(1);
        t0 = Clock::now();
        files::delete_files_task({tree}, {});
        ours_ms.push_back(ms_since(t0));
        auto fb = files::take_op_feedback();
        if (fb.size() != 1 || fb[0].done != 1 || fs::exists(tree)) {
            std::fprintf(stderr, "the deletion did not complete\n");
            return 1;
        }
        fs::remove_all(files::trash_dir());
        ::sync();
    }
    double f = median(floor_ms), o = median(ours_ms);
    std::printf("tree: %d files in %d folders, tmpfs -> %s\n", kFolders * kFilesPerFolder, kFolders, root.c_str());
    std::printf("cp -a + sync (floor): %.1f ms wall (median of %zu)\n", f, floor_ms.size());
    std::printf("delete into the trash on another file system: %.1f ms wall (median of %zu)\n", o, ours_ms.size());
    std::printf("ratio: %.2f (goal <= 2.00: %s)\n", o / f, o / f <= 2.0 ? "met" : "MISSED");
    ::umount2(mnt.c_str(), MNT_DETACH);
    fs::remove_all(root);
    return 0;
}
