// The memory the undo record of a big move to another file system keeps for the whole session: a
// folder of folders of files (300 folders of 1,000 files by default, 300,301 entries with the top) is
// moved from a tmpfs to the disk, and the record it left on the undo stack is weighed by the heap bytes
// that go when it is let go of (glibc's count of bytes in use, so the allocator's own overhead counts).
// Printed: bytes per moved entry, against the floor (the bare bytes of the entries' own names, which
// any record that can give them back must keep) and against the same entries as a list of
// `CopiedEntry` with their relative paths (how the record kept them before). The move is then undone
// from the record, and every entry is checked to be back with its mode, owner and times.
//
// Usage: undo_record_bench [folders] [files per folder] [bench folder]; 300, 1,000 and
// $FOLVIN_BENCH_DIR (else /var/tmp) by default. The source is a tmpfs mounted in a private mount
// namespace (needs root or a user namespace).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_stats.h"
#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/undo.h"

namespace files = folvin::files;

namespace {

namespace fs = std::filesystem;
using folvin::bench::Clock;
using folvin::bench::ms_since;

// Bytes in use: in the heaps, and in blocks of their own (mapped apart, as big ones are).
std::size_t heap_in_use() {
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::string folder_name(int d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "folder %03d", d);
    return buf;
}
std::string file_name(int d, int f, int per_folder) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "file-%06d.dat", d * per_folder + f);
    return buf;
}

// What an entry was before the move, to be found again after its undo.
struct Was {
    fs::path relative;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    timespec mtime;
};

// The tree below `top`: empty files of two modes and two owners (where the bench runs as root), and
// folders with the times they had once filled. Gives the entries' bare names' bytes.
std::size_t make_tree(const fs::path& top, int folders, int per_folder) {
    std::size_t name_bytes = top.filename().native().size();
    fs::create_directories(top);
    for (int d = 0; d < folders; ++d) {
        const std::string dir_name = folder_name(d);
        const fs::path dir = top / dir_name;
        name_bytes += dir_name.size();
        fs::create_directory(dir);
        for (int f = 0; f < per_folder; ++f) {
            const std::string name = file_name(d, f, per_folder);
            name_bytes += name.size();
            const int fd = ::open((dir / name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, f % 3 ? 0644 : 0600);
            if (fd < 0) std::abort();
            if (::geteuid() == 0 && f % 7 == 0 && ::fchown(fd, 1000 + d % 2, 1000) != 0) std::abort();
            ::close(fd);
        }
        ::chmod(dir.c_str(), d % 2 ? 0750 : 0755);
    }
    return name_bytes;
}

std::vector<Was> snapshot(const fs::path& top) {
    std::vector<Was> out;
    const auto note = [&](const fs::path& p) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) std::abort();
        out.push_back({p.lexically_relative(top), st.st_mode, st.st_uid, st.st_gid, st.st_mtim});
    };
    note(top);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        note(it->path());
    return out;
}

// How many entries are not back as they were: a name missing, or another mode, owner, or (a folder's)
// modification time.
std::size_t not_as_they_were(const fs::path& top, const std::vector<Was>& was) {
    std::size_t wrong = 0;
    for (const Was& w : was) {
        struct stat st;
        const fs::path p = w.relative == "." ? top : top / w.relative;
        if (::lstat(p.c_str(), &st) != 0 || st.st_mode != w.mode || st.st_uid != w.uid || st.st_gid != w.gid ||
            (S_ISDIR(w.mode) && (st.st_mtim.tv_sec != w.mtime.tv_sec || st.st_mtim.tv_nsec != w.mtime.tv_nsec)))
            ++wrong;
    }
    return wrong;
}

void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 300;
    const int per_folder = argc > 2 ? std::atoi(argv[2]) : 1000;
    const char* env = std::getenv("FOLVIN_BENCH_DIR");
    const fs::path base = argc > 3 ? fs::path(argv[3]) : env && *env ? fs::path(env) : fs::path("/var/tmp");
    std::string tmpl = (base / "folvin-undo-record-bench-XXXXXX").string();
    if (folders <= 0 || per_folder <= 0 || !::mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "usage: undo_record_bench [folders] [files per folder] [bench folder]\n");
        return 1;
    }
    const fs::path root = tmpl;
    const fs::path mnt = root / "source-volume";
    const fs::path target = root / "target";
    fs::create_directories(mnt);
    fs::create_directories(target);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=2g,nr_inodes=0,mode=0755") != 0) {
        std::printf("skipped: needs a private mount namespace for its source tmpfs (%s)\n", std::strerror(errno));
        fs::remove_all(root);
        return 0;
    }
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    const fs::path top = mnt / "Archive";
    const std::size_t name_bytes = make_tree(top, folders, per_folder);
    const std::vector<Was> was = snapshot(top);
    const std::size_t entries = was.size();
    std::printf("%zu entries (%d folders of %d files), tmpfs -> %s\n", entries, folders, per_folder, target.c_str());

    auto t0 = Clock::now();
    files::paste_files_task(target, {top}, true, {});
    const double move_ms = ms_since(t0);
    files::take_op_feedback();
    (void)files::take_changed_paths();
    std::vector<files::UndoRecord> records = files::take_undo_records();
    if (records.size() != 1 || records[0].transfers.size() != 1 || fs::exists(top) ||
        records[0].transfers[0].moved_entries.size() != entries) {
        std::fprintf(stderr, "the move did not complete\n");
        return 1;
    }
    // The record as the undo stack holds it: what goes when it is let go of. A copy of it does the undo.
    const std::vector<files::UndoRecord> kept = records;
    std::size_t before = heap_in_use();
    records.clear();
    records.shrink_to_fit();
    const std::size_t record_bytes = before - heap_in_use();
    // The same entries as a list of CopiedEntry with their relative paths.
    before = heap_in_use();
    std::size_t former_bytes = 0;
    {
        const std::vector<files::CopiedEntry> former = kept[0].transfers[0].moved_entries.entries();
        former_bytes = heap_in_use() - before;
    }
    const double per_entry = static_cast<double>(record_bytes) / static_cast<double>(entries);
    const double floor = static_cast<double>(name_bytes) / static_cast<double>(entries);
    const double former = static_cast<double>(former_bytes) / static_cast<double>(entries);
    std::printf("move %.0f ms\n", move_ms);
    std::printf("undo record: %10zu bytes  %6.1f bytes/entry   ratio to floor %.2f (goal: near 40 bytes/entry)\n",
                record_bytes, per_entry, per_entry / floor);
    std::printf("floor (bare names): %10zu bytes  %6.1f bytes/entry\n", name_bytes, floor);
    std::printf("as CopiedEntry list: %10zu bytes  %6.1f bytes/entry   ratio to floor %.2f, to the record %.1f\n",
                former_bytes, former, former / floor, former / per_entry);

    t0 = Clock::now();
    files::undo_move_task(kept[0].transfers, false, {});
    const double undo_ms = ms_since(t0);
    const auto feedback = files::take_op_feedback();
    const std::size_t wrong = not_as_they_were(top, was);
    std::printf("undo %.0f ms: %zu of %zu entries back as they were%s\n", undo_ms, entries - wrong, entries,
                feedback.size() == 1 && feedback[0].done == 1 && !feedback[0].modes_not_kept ? "" : " (the undo reported a failure)");
    ::umount2(mnt.c_str(), MNT_DETACH);
    run("rm -rf '" + root.string() + "'");
    return wrong == 0 ? 0 : 1;
}
