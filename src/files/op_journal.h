#pragma once
// The journal of a file operation that copies items under staging names, that renames a list of
// items, or whose renames take more than one step (stepped_renames.h): a small private file in the
// program's data folder ($XDG_DATA_HOME/folvin/journal, "<pid>-<n>.journal") that names, for each
// item, its source, its staging copy and where it goes (or its old and new name, or every name a
// rename of several steps takes it through), the file systems those places are on, and marks the steps
// the operation got through (every copy complete, each copy under its final name; the plan of the
// renames whole, an item under a temporary name).
// It is removed when the operation ends. A process killed part way leaves it behind, and the next
// start reads it to finish the operation or to undo it (recovery.h).
//
// The file is ours alone: one line per step, fields separated by single spaces, each path with the
// bytes below 0x21, 0x7f and "%" written as "%XX":
//   folvin-journal 1
//   op paste|delete|undo|rename
//   item <n> copy|move <source> <staged> <folder> <name>
//   done <n> <device> <inode>        the staging copy of item n is complete
//   failed <n>                       item n was given up; its staging copy is gone
//   copied                           every copy is complete (and, for moves, on the disk)
//   placing <n> <target>             item n's copy is about to take this name, free when looked at
//                                    (on a file system without no-replace renames the copy may then
//                                    stand there in part: a folder moved entry by entry, or an empty
//                                    file made for the name first)
//   placed <n> <target>              item n's copy has its final name
//   unkept <n>                       item n's copy could not be given every mode or owner recorded
//                                    for it (the undo of a move, which gives them before naming)
//   ended                            every item is done; only emptied staging folders are left to go
//   rename <n> <device> <inode> <old> <new>   pair n of a list of renames: the item and its names
//   planned                          every pair is written (and on the disk); no rename came before
//   staged <n> <temporary>           pair n's item is under a temporary name
//   steps <n> <sec> <nsec> <size> <place> <place>...
//                                    item n's rename of several steps (stepped_renames.h), whole: it
//                                    goes from the first place through the next ones to the last, the
//                                    name asked for; the item's modification time and size before its
//                                    first step (on the disk before that step; progress is told by the
//                                    names found at the next start)
//   volume <folder> <type>           the places below the folder were on a file system of that type,
//                                    as the mount table names it: a start that finds another one there
//                                    (the stick taken away) leaves the journal to a later start
//   merge <from> <to>                (of earlier versions, still read) the folder `from` was being moved
//                                    entry by entry into the folder `to`, which the operation had made
//   merged                           (of earlier versions, still read) the last merge was over
//   folder <path>                    a staging folder of the program's own, about to be made at the
//                                    top of a volume (with its ".folvin-trash-<uid>" holder): removed
//                                    with its holder when they are left empty
// While the operation runs its process holds an exclusive lock (flock) on the file, taken before
// the first line is written and let go only when the file is gone. The lock alone tells a journal
// whose operation still runs: a process id says nothing once the system has given it to another
// process (after a restart), nor to a process that cannot see the writer (another process-id
// namespace). A journal whose operation left its items where only a later start can end the work (a
// stick taken away half way) is let go with its file kept.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace folvin::files {

// The operation a journal belongs to, for the notice of its recovery.
enum class JournaledOp : std::uint8_t { paste, deletion, undo, rename };

// The folder of the journals (not created here).
std::filesystem::path journal_dir();

// One pair of a list of renames: the item (device and inode) and its names.
struct JournalRename {
    std::size_t n = 0;
    std::uint64_t dev = 0, ino = 0;
    std::filesystem::path old_path, new_path;
    std::optional<std::filesystem::path> staged;  // the temporary name it was given last
};

// A folder moved entry by entry, as an earlier version's journal tells it.
struct JournalMerge {
    std::filesystem::path from, to;
    bool over = false;  // its "merged" line was written
};

// A rename of several steps (stepped_renames.h): its item's number in the operation, the places it
// goes through (the first where it was, the last the name asked for) and its modification time and size
// before the first step.
struct JournalSteps {
    std::size_t n = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0;
    std::int64_t size = 0;
    std::vector<std::filesystem::path> places;
    bool operator==(const JournalSteps&) const = default;
};

// The file system (its type, as the mount table names it) that the places below a folder were on.
struct JournalVolume {
    std::filesystem::path folder;
    std::string type;
    bool operator==(const JournalVolume&) const = default;
};

struct OpJournal {
    std::filesystem::path file;
    int fd = -1;

    // Creates a new journal of this process; none when it cannot be made (the operation then runs
    // without one, as it would have before).
    static std::optional<OpJournal> create(JournaledOp op);
    // Takes over a journal another process left, for its recovery: open, with its lock; none when its
    // operation still runs (another process holds the lock) or it cannot be opened.
    static std::optional<OpJournal> take_over(const std::filesystem::path& file);
    OpJournal() = default;
    OpJournal(OpJournal&& o) noexcept;
    OpJournal& operator=(OpJournal&& o) noexcept;
    OpJournal(const OpJournal&) = delete;
    OpJournal& operator=(const OpJournal&) = delete;
    ~OpJournal();  // closes; the file stays unless finish() removed it

    void item(std::size_t n, bool copy, const std::filesystem::path& source, const std::filesystem::path& staged,
              const std::filesystem::path& folder, const std::filesystem::path& name);
    void done(std::size_t n, std::uint64_t dev, std::uint64_t ino);
    void failed(std::size_t n);
    void copied();  // also flushed to the disk
    void placing(std::size_t n, const std::filesystem::path& target);
    void placed(std::size_t n, const std::filesystem::path& target);
    void unkept(std::size_t n);
    void ended();
    // The pairs of a list of renames, written at once, then the mark that the plan is whole (also
    // flushed to the disk, before the first rename).
    void plan_renames(const std::vector<JournalRename>& pairs);
    void staged(std::size_t n, const std::filesystem::path& temporary);
    void folder(const std::filesystem::path& staging_folder);
    // The whole intent of a rename of several steps, before its first step: also flushed to the disk.
    void steps(const JournalSteps& s);
    // Flushes the file, and the first time the folder that holds its name, to the disk.
    void flush();
    // A step left items where only a later start can end the work (a folder split between two places
    // on a stick taken away): the journal stays when the operation ends.
    void keep_for_next_start();
    // The operation ended: the journal goes (unless kept for the next start).
    void finish();

private:
    bool folder_flushed = false;
    bool kept = false;
    // The folders whose file systems the journal has noted ("volume" lines), and those file systems.
    std::unordered_set<std::string> noted_folders;
    std::vector<std::uint64_t> noted_devices;
    void line(const std::string& text);
    void write_all(const std::string& text);
    // Notes the file system of the folder that holds `place`, the first time the journal names a place there.
    void note_volume(const std::filesystem::path& place);
    void close_file();
};

// The operations of this process that have a journal open (running, or an earlier one being recovered):
// the exit waits for them as it does for deletions.
std::uint64_t journaled_operations_running();

// One item of a journal as read back.
struct JournalItem {
    std::size_t n = 0;
    bool copy = false;
    std::filesystem::path source, staged, folder, name;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> identity;  // of the complete staging copy
    bool failed = false;
    std::optional<std::filesystem::path> placing;  // the last name it was about to take
    std::optional<std::filesystem::path> placed;
    bool unkept = false;  // its copy lacks modes or owners recorded for it
};

struct JournalContent {
    JournaledOp op = JournaledOp::paste;
    std::vector<JournalItem> items;
    bool copied = false;
    bool ended = false;  // nothing but emptied staging folders was left
    std::vector<JournalRename> renames;
    bool planned = false;
    std::vector<std::filesystem::path> folders;  // staging folders the operation was about to make
    std::vector<JournalMerge> merges;  // folders moved entry by entry (earlier versions), in their order
    std::vector<JournalSteps> steps;   // renames of several steps, in their order
    std::vector<JournalVolume> volumes;
};

// Reads a journal's text; none when it is not one (a damaged or foreign file). A last line cut
// short by the kill is ignored.
std::optional<JournalContent> parse_journal(std::string_view text);

// The path text of a journal field, and back.
std::string journal_path_text(const std::filesystem::path& p);
std::optional<std::filesystem::path> journal_path_from(std::string_view text);

// Whether a journal of that process is still there (its operation not recovered yet).
bool journal_pending(std::uint32_t pid);

}  // namespace folvin::files
