/*
 * Writes the line log of a file operation and reads such a log back into a JournalContent. A
 * journal gets its descriptor and lock from create() or take_over(); the step methods then format
 * their text and pass it through line() or write_all(), which write nothing while fd is -1. Paths
 * go out through journal_path_text and come back through journal_path_from, so that no path can
 * break a line or a field. parse_journal is the strict counterpart of the writers, so a new or
 * changed line form has to be known on both sides. An open journal counts in g_open_journals until
 * close_file() runs.
 */
#include "files/op_journal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_map>
#include <sys/stat.h>
#include <utility>

#include "base/number_text.h"
#include "platform/dir_reader.h"
#include "platform/folders.h"
#include "platform/mounts.h"

namespace folvin::files {

namespace fs = std::filesystem;

namespace {

// Shared by the whole process, so that two operations starting at once get different file names.
std::atomic<std::uint64_t> g_journal_serial{0};
// Journals of this process open now.
std::atomic<std::uint64_t> g_open_journals{0};

// The words are stored on disk and must match op_from exactly, since parse_journal rejects a
// journal whose op word it does not know.
const char* op_word(JournaledOp op) {
    switch (op) {
        case JournaledOp::paste: return "paste";
        case JournaledOp::deletion: return "delete";
        case JournaledOp::undo: return "undo";
        case JournaledOp::rename: return "rename";
    }
    return "paste";
}

std::optional<JournaledOp> op_from(std::string_view w) {
    if (w == "paste") return JournaledOp::paste;
    if (w == "delete") return JournaledOp::deletion;
    if (w == "undo") return JournaledOp::undo;
    if (w == "rename") return JournaledOp::rename;
    return std::nullopt;
}

// The whole field has to be the number: "12" gives 12, while "12x", an empty field, a value too
// large for T, or "-1" for an unsigned T gives none.
template <class T>
std::optional<T> number(std::string_view s) {
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Splits at every single space and keeps empty fields, so two spaces in a row yield an empty field
// between them. Even an empty line gives one field, which lets parse_journal read f[0] without a
// check. The views point into the caller's text.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t sp = line.find(' ', start);
        if (sp == std::string_view::npos) sp = line.size();
        out.push_back(line.substr(start, sp - start));
        start = sp + 1;
    }
    return out;
}

}  // namespace

// create() and journal_pending() both ask here, so they agree on the place even when there is no
// data folder and the temporary one is used.
fs::path journal_dir() {
    if (auto data = platform::local_data_dir()) return *data / "folvin" / "journal";
    return platform::temp_dir() / "folvin Journal";
}

// Escapes the bytes that would split a line or a field, and "%" itself so that the escape can be
// undone: "/a/b c%" becomes "/a/b%20c%25". Bytes from 0x80 up pass unchanged, so names that are
// not valid UTF-8 survive the round trip.
std::string journal_path_text(const fs::path& p) {
    std::string out;
    for (unsigned char c : p.native()) {
        if (c <= 0x20 || c == 0x7f || c == '%') out += fmt::format("%{:02X}", c);
        else out += static_cast<char>(c);
    }
    // An empty field still stands as a field.
    return out.empty() ? std::string("%00") : out;
}

std::optional<fs::path> journal_path_from(std::string_view text) {
    // The mark for an empty path has to be caught before decoding, which would turn it into a path
    // holding one null byte.
    if (text == "%00") return fs::path();
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow the "%": in "%4" the size is 2, so 0 + 2 >= 2 refuses it, while
        // "%41" has size 3 and passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = base::hex_digit_value(text[i + 1]), lo = base::hex_digit_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return fs::path(out);
}

std::optional<OpJournal> OpJournal::create(JournaledOp op) {
    const fs::path dir = journal_dir();
    // A true result counts as failure here, and the operation gets no journal.
    if (platform::create_private_folders(dir)) return std::nullopt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        OpJournal j;
        // An earlier process with the same id may have left "4711-0.journal" behind. O_EXCL
        // refuses to reuse it, and the next attempt takes the next serial number,
        // "4711-1.journal".
        j.file = dir / fmt::format("{}-{}.journal", platform::process_id(), g_journal_serial.fetch_add(1));
        j.fd = ::open(j.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (j.fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        // Counted as soon as the descriptor is open, because the early return below leaves through
        // the destructor, whose close_file() takes one off again.
        g_open_journals.fetch_add(1, std::memory_order_acq_rel);
        // The lock before the first line: a recovering process that opened the file a moment
        // earlier holds it only while it sees the file empty, and leaves an empty file alone.
        int locked;
        while ((locked = ::flock(j.fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            // Without the lock the journal could be taken for one left behind: none.
            ::unlink(j.file.c_str());
            return std::nullopt;
        }
        // parse_journal insists on this exact text as the first line, and gives none for a journal
        // without an op line.
        j.line("folvin-journal 1");
        j.line(std::string("op ") + op_word(op));
        return j;
    }
    return std::nullopt;
}

std::optional<OpJournal> OpJournal::take_over(const fs::path& file) {
    OpJournal j;
    j.file = file;
    j.fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (j.fd < 0) return std::nullopt;
    // Does not wait for the lock, so a running operation cannot hold up the caller. The count has
    // not been raised yet at this point; fd therefore goes back to -1 on failure, or the
    // destructor would close it a second time and subtract a count that was not added.
    if (::flock(j.fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(std::exchange(j.fd, -1));  // its operation still runs
        return std::nullopt;
    }
    g_open_journals.fetch_add(1, std::memory_order_acq_rel);
    return j;
}

// The source is left with fd -1, so its destructor neither closes the file nor lowers the count;
// the open journal has merely changed owner.
OpJournal::OpJournal(OpJournal&& o) noexcept
    : file(std::move(o.file)), fd(std::exchange(o.fd, -1)), folder_flushed(o.folder_flushed), kept(o.kept),
      noted_folders(std::move(o.noted_folders)), noted_devices(std::move(o.noted_devices)) {}

OpJournal& OpJournal::operator=(OpJournal&& o) noexcept {
    if (this != &o) {
        // Gives up the descriptor, lock and count held so far before taking the other's. The file
        // of the journal replaced stays on the disk, as only finish() removes it.
        close_file();
        file = std::move(o.file);
        fd = std::exchange(o.fd, -1);
        folder_flushed = o.folder_flushed;
        kept = o.kept;
        noted_folders = std::move(o.noted_folders);
        noted_devices = std::move(o.noted_devices);
    }
    return *this;
}

OpJournal::~OpJournal() { close_file(); }

// May be called repeatedly: after finish() the destructor finds fd at -1 and returns, so the count
// drops once per open journal. Closing the descriptor also lets the lock go.
void OpJournal::close_file() {
    if (fd < 0) return;
    ::close(std::exchange(fd, -1));
    g_open_journals.fetch_sub(1, std::memory_order_acq_rel);
}

std::uint64_t journaled_operations_running() { return g_open_journals.load(std::memory_order_acquire); }

void OpJournal::line(const std::string& text) {
    // One write per line: a kill leaves whole lines and at most one cut short at the end.
    write_all(text + "\n");
}

// A write may take only part of the text, so the loop goes on from the first byte not yet written,
// and a signal merely repeats the call. Any other failure ends the writing without telling the
// caller.
void OpJournal::write_all(const std::string& l) {
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < l.size()) {
        const ssize_t w = ::write(fd, l.data() + done, l.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<std::size_t>(w);
    }
}

// Looks at the parent folder because the place itself may not exist yet. Two filters keep the
// journal short: a folder already seen is skipped without a stat, and a device already noted gets
// no second line. With /d/a/x and /d/b/y on one device, only /d/a is written.
void OpJournal::note_volume(const fs::path& place) {
    if (fd < 0) return;
    fs::path folder = place.parent_path();
    if (folder.empty()) folder = ".";
    if (!noted_folders.insert(folder.native()).second) return;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return;
    const auto dev = static_cast<std::uint64_t>(st.st_dev);
    if (std::find(noted_devices.begin(), noted_devices.end(), dev) != noted_devices.end()) return;
    const auto type = platform::file_system_type(folder);
    if (!type) return;
    // Remembered only once the type is known, so after a failed lookup another folder on the same
    // device can still supply the line.
    noted_devices.push_back(dev);
    // The type is escaped like a path, so that it stays one field whatever it contains.
    line(fmt::format("volume {} {}", journal_path_text(folder), journal_path_text(fs::path(*type))));
}

void OpJournal::item(std::size_t n, bool copy, const fs::path& source, const fs::path& staged, const fs::path& folder,
                     const fs::path& name) {
    // Source, staging copy and target can lie on three different file systems, so each is noted on
    // its own.
    for (const fs::path& place : {source, staged, folder / name}) note_volume(place);
    line(fmt::format("item {} {} {} {} {} {}", n, copy ? "copy" : "move", journal_path_text(source),
                     journal_path_text(staged), journal_path_text(folder), journal_path_text(name)));
}

// The item line of n has to come first: parse_journal rejects the whole journal when a done,
// failed, unkept, placing or placed line names an item it has not met.
void OpJournal::done(std::size_t n, std::uint64_t dev, std::uint64_t ino) { line(fmt::format("done {} {} {}", n, dev, ino)); }

void OpJournal::failed(std::size_t n) { line(fmt::format("failed {}", n)); }

void OpJournal::copied() {
    line("copied");
    flush();
}

void OpJournal::placing(std::size_t n, const fs::path& target) {
    note_volume(target);
    line(fmt::format("placing {} {}", n, journal_path_text(target)));
}

void OpJournal::placed(std::size_t n, const fs::path& target) {
    line(fmt::format("placed {} {}", n, journal_path_text(target)));
}

void OpJournal::unkept(std::size_t n) { line(fmt::format("unkept {}", n)); }

void OpJournal::ended() { line("ended"); }

void OpJournal::plan_renames(const std::vector<JournalRename>& pairs) {
    // The plan in as few writes as its size allows; a plan cut short lacks the "planned" line, and
    // nothing was renamed before that line is on the disk.
    for (const JournalRename& r : pairs) note_volume(r.old_path);
    // Pairs gather here and go out whenever 65536 bytes are reached. The exchange hands over the
    // full text and leaves an empty one for the next pairs.
    std::string text;
    for (const JournalRename& r : pairs) {
        text += fmt::format("rename {} {} {} {} {}\n", r.n, r.dev, r.ino, journal_path_text(r.old_path),
                            journal_path_text(r.new_path));
        if (text.size() >= (1u << 16)) write_all(std::exchange(text, {}));
    }
    write_all(text);
    line("planned");
    flush();
}

// The number must be one given to plan_renames(), or parse_journal rejects the journal.
void OpJournal::staged(std::size_t n, const fs::path& temporary) {
    line(fmt::format("staged {} {}", n, journal_path_text(temporary)));
}

void OpJournal::folder(const fs::path& staging_folder) {
    // note_volume() takes the parent once more, so for /m/h/s it looks at /m. Both the staging
    // folder and its holder /m/h may still have to be made, and stat needs a folder that exists.
    note_volume(staging_folder.parent_path());
    line("folder " + journal_path_text(staging_folder));
}

// Needs at least two places, since parse_journal accepts no steps line with fewer than 7 fields:
// the word, four numbers and two places. The volume lines are written while the text is still
// being gathered, so they stand before the steps line and do not cut into it.
void OpJournal::steps(const JournalSteps& s) {
    std::string text = fmt::format("steps {} {} {} {}", s.n, s.mtime_sec, s.mtime_nsec, s.size);
    for (const fs::path& place : s.places) {
        note_volume(place);
        text += ' ';
        text += journal_path_text(place);
    }
    line(text);
    flush();
}

void OpJournal::flush() {
    if (fd < 0) return;
    ::fsync(fd);
    if (folder_flushed) return;
    // The journal's own name, so that a power cut does not lose the file while keeping what it
    // describes.
    const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    folder_flushed = true;
}

void OpJournal::keep_for_next_start() { kept = true; }

void OpJournal::finish() {
    if (fd < 0) return;
    // Removed before the close, because closing releases the lock: in the other order another
    // process could lock the journal of an operation that has already ended.
    if (!kept) ::unlink(file.c_str());
    close_file();
}

// Goes through the text once, line by line, and gives none at the first line it cannot read in
// full, so a caller does not get half a journal. Numbers and paths are checked before they are
// stored.
std::optional<JournalContent> parse_journal(std::string_view text) {
    JournalContent out;
    // Only whole lines count; what follows the last line feed was cut short.
    const std::size_t end = text.rfind('\n');
    if (end == std::string_view::npos) return std::nullopt;
    text = text.substr(0, end);
    bool header = false, op = false;
    std::unordered_map<std::size_t, std::size_t> rename_at;  // pair number -> its place in renames
    // The pointer leads into out.items and holds only until the next push_back, so each branch
    // uses it at once.
    auto find_item = [&](std::string_view n) -> JournalItem* {
        auto k = number<std::size_t>(n);
        if (!k) return nullptr;
        for (auto& it : out.items)
            if (it.n == *k) return &it;
        return nullptr;
    };
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view l = text.substr(pos, nl - pos);
        // After the last line this lies one past the end of the text, which ends the loop.
        pos = nl + 1;
        const auto f = fields(l);
        if (!header) {
            if (l != "folvin-journal 1") return std::nullopt;
            header = true;
            continue;
        }
        // The field count is tested along with the word, so the indexes below stay in range. A
        // known word with the wrong count falls through to the last branch and is rejected.
        if (f[0] == "op" && f.size() == 2) {
            auto o = op_from(f[1]);
            if (!o) return std::nullopt;
            out.op = *o;
            op = true;
        } else if (f[0] == "item" && f.size() == 7) {
            JournalItem it;
            auto n = number<std::size_t>(f[1]);
            auto source = journal_path_from(f[3]), staged = journal_path_from(f[4]);
            auto folder = journal_path_from(f[5]), name = journal_path_from(f[6]);
            if (!n || (f[2] != "copy" && f[2] != "move") || !source || !staged || !folder || !name)
                return std::nullopt;
            it.n = *n;
            it.copy = f[2] == "copy";
            it.source = *source;
            it.staged = *staged;
            it.folder = *folder;
            it.name = *name;
            // A staging name that was taken is tried again under a new one: the last line counts.
            if (JournalItem* known = find_item(f[1])) *known = std::move(it);
            else out.items.push_back(std::move(it));
        } else if (f[0] == "done" && f.size() == 4) {
            JournalItem* it = find_item(f[1]);
            auto dev = number<std::uint64_t>(f[2]), ino = number<std::uint64_t>(f[3]);
            if (!it || !dev || !ino) return std::nullopt;
            it->identity = std::pair{*dev, *ino};
        } else if (f[0] == "failed" && f.size() == 2) {
            JournalItem* it = find_item(f[1]);
            if (!it) return std::nullopt;
            it->failed = true;
        } else if (l == "copied") {
            out.copied = true;
        } else if (l == "ended") {
            out.ended = true;
        } else if (f[0] == "unkept" && f.size() == 2) {
            JournalItem* it = find_item(f[1]);
            if (!it) return std::nullopt;
            it->unkept = true;
        } else if (f[0] == "rename" && f.size() == 6) {
            auto n = number<std::size_t>(f[1]);
            auto dev = number<std::uint64_t>(f[2]), ino = number<std::uint64_t>(f[3]);
            auto from = journal_path_from(f[4]), to = journal_path_from(f[5]);
            if (!n || !dev || !ino || !from || !to) return std::nullopt;
            // Unlike an item, a pair number may appear only once. The map holds an index and not a
            // pointer, because renames can move in memory as it grows.
            if (!rename_at.emplace(*n, out.renames.size()).second) return std::nullopt;
            out.renames.push_back(JournalRename{*n, *dev, *ino, *from, *to, std::nullopt});
        } else if (l == "planned") {
            out.planned = true;
        } else if (f[0] == "staged" && f.size() == 3) {
            auto n = number<std::size_t>(f[1]);
            auto temporary = journal_path_from(f[2]);
            if (!n || !temporary) return std::nullopt;
            auto it = rename_at.find(*n);
            if (it == rename_at.end()) return std::nullopt;
            out.renames[it->second].staged = *temporary;
        } else if (f[0] == "folder" && f.size() == 2) {
            auto dir = journal_path_from(f[1]);
            if (!dir) return std::nullopt;
            out.folders.push_back(*dir);
        } else if (f[0] == "merge" && f.size() == 3) {
            auto from = journal_path_from(f[1]), to = journal_path_from(f[2]);
            if (!from || !to) return std::nullopt;
            out.merges.push_back(JournalMerge{*from, *to, false});
        } else if (l == "merged") {
            if (out.merges.empty()) return std::nullopt;
            out.merges.back().over = true;
        } else if (f[0] == "steps" && f.size() >= 7) {
            JournalSteps st;
            auto n = number<std::size_t>(f[1]);
            // Signed, as a modification time before 1970 is negative.
            auto sec = number<std::int64_t>(f[2]), nsec = number<std::int64_t>(f[3]), size = number<std::int64_t>(f[4]);
            if (!n || !sec || !nsec || !size) return std::nullopt;
            st.n = *n;
            st.mtime_sec = *sec;
            st.mtime_nsec = *nsec;
            st.size = *size;
            for (std::size_t k = 5; k < f.size(); ++k) {
                auto place = journal_path_from(f[k]);
                if (!place) return std::nullopt;
                st.places.push_back(*place);
            }
            out.steps.push_back(std::move(st));
        } else if (f[0] == "volume" && f.size() == 3) {
            auto folder = journal_path_from(f[1]), type = journal_path_from(f[2]);
            if (!folder || !type) return std::nullopt;
            out.volumes.push_back(JournalVolume{*folder, type->native()});
        } else if ((f[0] == "placed" || f[0] == "placing") && f.size() == 3) {
            JournalItem* it = find_item(f[1]);
            auto target = journal_path_from(f[2]);
            if (!it || !target) return std::nullopt;
            (f[0] == "placed" ? it->placed : it->placing) = *target;
        } else {
            // An unknown line is not skipped: the journal as a whole counts as unreadable.
            return std::nullopt;
        }
    }
    // out.op starts as paste, so without this flag a journal cut off after its first line would
    // pass for a paste.
    if (!op) return std::nullopt;
    return out;
}

// Goes by file names alone and does not look at the lock. The dash in the prefix keeps process 12
// from matching "123-0.journal".
bool journal_pending(std::uint32_t pid) {
    const std::string prefix = std::to_string(pid) + "-";
    for (const std::string& n : platform::entry_names(journal_dir()))
        if (n.starts_with(prefix) && n.ends_with(".journal")) return true;
    return false;
}

}  // namespace folvin::files
