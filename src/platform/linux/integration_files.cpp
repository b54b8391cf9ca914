/*
 * Builds and parses desktop entries, edits the text of mimeapps.list, and does the file writes
 * both need. The editing functions touch no files: they take the whole text and return a new one.
 * set_default_app also returns a memo, which has to be kept and handed to restore_default_app for
 * the edit to be undone exactly. put_own_entry overwrites an entry only when it carries the
 * kInstallFolderKey line that desktop_entry_text writes. Replacements go through a temporary file
 * whose name carries the process id, so that a later run can recognise leftovers.
 */
#include "platform/linux/integration_files.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/number_text.h"
#include "base/utf8.h"
#include "platform/folders.h"
#include "platform/linux/small_texts.h"

namespace folvin::platform {

namespace fs = std::filesystem;

// The first problem found is the one reported. The UTF-8 check has to come before the C1 scan at
// the end: in valid UTF-8 the byte 0xC2 can only start a two-byte character, so 0xC2 followed by
// 0x80 to 0x9F is exactly U+0080 to U+009F.
IntegrationPathProblem integration_path_problem(const fs::path& folder) {
    const std::string& text = folder.native();
    if (!folder.is_absolute()) return IntegrationPathProblem::relative;
    // Read as unsigned char, since as signed values the bytes of non-ASCII characters would be
    // negative and pass for control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return IntegrationPathProblem::control_character;
    if (!base::is_valid_utf8(text)) return IntegrationPathProblem::not_utf8;
    if (text.find('%') != std::string::npos) return IntegrationPathProblem::percent_sign;
    // C1 control characters (U+0080 … U+009F) are line-breaking or invisible in many readers too.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return IntegrationPathProblem::control_character;
    return IntegrationPathProblem::none;
}

// ---- Desktop entries ----

std::string desktop_string_value(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // Only the first space needs the escape, because key_value trims around the value and
            // would drop it: two spaces and "a" become "\s a".
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string desktop_string_unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash at the very end has nothing to escape and is kept, which also keeps the ++i
        // below inside the text.
        if (c != '\\' || i + 1 == value.size()) {
            out.push_back(c);
            continue;
        }
        const char e = value[++i];
        switch (e) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            default: out.push_back(e);
        }
    }
    return out;
}

std::string desktop_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string desktop_entry_text(const IntegrationTarget& target, bool open_with) {
    std::string t;
    t += "[Desktop Entry]\n";
    t += "Type=Application\n";
    t += "Version=1.4\n";
    t += "Name=folvin\n";
    t += "GenericName=File Browser\n";
    t += "GenericName[zh_CN]=文件浏览器\n";
    t += "Comment=Browse folders and files\n";
    t += "Comment[zh_CN]=浏览文件夹和文件\n";
    // The order of the two layers matters: the argument is quoted first, then the result is
    // escaped as a string value. /opt/a$b becomes "/opt/a\$b" and is stored as "/opt/a\\$b". The
    // %f stays outside both, so it remains a field code and its '%' is not doubled.
    t += "Exec=" + desktop_string_value(desktop_exec_argument(target.executable.native())) + " %f\n";
    t += "Path=" + desktop_string_value(target.folder.native()) + "\n";
    t += "Icon=system-file-manager\n";
    t += "Terminal=false\n";
    t += "Categories=System;FileTools;FileManager;\n";
    if (open_with) t += "MimeType=" + std::string(kFolderMimeType) + ";\n";
    t += std::string(kInstallFolderKey) + "=" + desktop_string_value(target.folder.native()) + "\n";
    return t;
}

namespace {

// Calls `each(line)` for every line without its line ending; stops when it returns false.
template <class F>
void for_each_line(std::string_view text, F&& each) {
    // A line ending at the very end yields no extra empty line: "a\n" gives one call, "a\n\nb"
    // gives three.
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!each(line)) return;
    }
}

std::string_view trim(std::string_view s) { return base::trim_text(s, base::is_ascii_space); }

bool is_group_header(std::string_view line) {
    line = trim(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The key of a "key=value" line (trimmed), and its value; none for comments, blanks and headers.
std::optional<std::pair<std::string_view, std::string_view>> key_value(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == '#' || is_group_header(t)) return std::nullopt;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Splits at the first '=', so "Exec=a b=c" gives "Exec" and "a b=c". Both views point into the
    // caller's text and last only as long as it does.
    return std::pair{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

}  // namespace

// Reads on after a hit, so the last line for the key wins, as in find_default.
std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    bool in_group = false;
    for_each_line(text, [&](std::string_view line) {
        if (is_group_header(line)) {
            in_group = trim(line) == "[Desktop Entry]";
            return true;
        }
        if (!in_group) return true;
        // Trimming comes before unescaping, so a leading space written as "\s" survives.
        if (auto kv = key_value(line); kv && kv->first == key) found = desktop_string_unescape(kv->second);
        return true;
    });
    return found;
}

// The key's presence is enough: an entry for another install folder counts, and so does one with
// an empty value.
bool entry_written_by_us(std::string_view text) { return desktop_entry_value(text, kInstallFolderKey).has_value(); }

bool entry_is_ours(std::string_view text, const IntegrationTarget& target) {
    const auto folder = desktop_entry_value(text, kInstallFolderKey);
    return folder && *folder == target.folder.native();
}

bool entry_lists_folder_type(std::string_view text) {
    const auto types = desktop_entry_value(text, "MimeType");
    if (!types) return false;
    std::string_view rest = *types;
    while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        if (trim(rest.substr(0, semi)) == kFolderMimeType) return true;
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return false;
}

std::optional<fs::path> applications_dir() {
    auto data = local_data_dir();
    if (!data) return std::nullopt;
    return *data / "applications";
}

bool put_own_entry(const fs::path& path, std::string_view text, unsigned mode) {
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as a name already taken. The mode
    // argument plays no part for an existing file.
    if (::lstat(path.c_str(), &st) == 0) {
        const auto old = read_text_file(path);
        if (!old || !entry_written_by_us(*old)) return false;
        if (*old == text) return true;
        return replace_file(path, text).has_value();
    }
    // The error can be dropped, as create_new_file fails when the folder is missing. That call
    // also refuses a file that appeared since the lstat instead of overwriting it.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    return create_new_file(path, text, mode).has_value();
}

// ---- mimeapps.list ----

namespace {

constexpr std::string_view kDefaultGroup = "[Default Applications]";

// The file as lines, each with its own line ending ("" for a last line without one).
struct Lines {
    // The two vectors run in parallel, body[i] with ending[i], so they must grow and shrink
    // together.
    std::vector<std::string> body;
    std::vector<std::string> ending;

    // Nothing is lost, and join gives back the same bytes: "a\r\nb" becomes the bodies "a" and "b"
    // with the endings "\r\n" and "".
    static Lines split(std::string_view text) {
        Lines l;
        while (!text.empty()) {
            const std::size_t nl = text.find('\n');
            std::string_view line = text.substr(0, nl);
            std::string end = nl == std::string_view::npos ? "" : "\n";
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
                end = "\r" + end;
            }
            l.body.emplace_back(line);
            l.ending.push_back(std::move(end));
            text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        }
        return l;
    }
    std::string join() const {
        std::string out;
        for (std::size_t i = 0; i < body.size(); ++i) out += body[i] + ending[i];
        return out;
    }
    void erase(std::size_t i) {
        body.erase(body.begin() + static_cast<std::ptrdiff_t>(i));
        ending.erase(ending.begin() + static_cast<std::ptrdiff_t>(i));
    }
    void insert(std::size_t i, std::string line, std::string end = "\n") {
        body.insert(body.begin() + static_cast<std::ptrdiff_t>(i), std::move(line));
        ending.insert(ending.begin() + static_cast<std::ptrdiff_t>(i), std::move(end));
    }
};

// Indices into a Lines, which go stale when lines before them are erased or inserted. If the group
// occurs more than once, line and group_header can belong to different sections.
struct Found {
    std::optional<std::size_t> line;          // the last line for the type in the group
    std::optional<std::size_t> group_header;  // the last header of the group
    std::size_t group_end = 0;                // one past the last key line of that group section
};

Found find_default(const Lines& l, std::string_view mime) {
    Found f;
    bool in_group = false;
    for (std::size_t i = 0; i < l.body.size(); ++i) {
        const std::string_view line = l.body[i];
        if (is_group_header(line)) {
            in_group = trim(line) == kDefaultGroup;
            if (in_group) {
                f.group_header = i;
                f.group_end = i + 1;
            }
            continue;
        }
        if (!in_group) continue;
        if (auto kv = key_value(line)) {
            // Blank lines and comments do not move group_end, so a new line lands right below the
            // last key. With the header at 0, a key at 1, a blank at 2 and the next header at 3,
            // group_end is 2.
            f.group_end = i + 1;
            if (kv->first == mime) f.line = i;
        }
    }
    return f;
}

// Drops empty entries but keeps order and duplicates: "a;; b;a" gives a, b, a.
std::vector<std::string> split_ids(std::string_view value) {
    std::vector<std::string> ids;
    while (!value.empty()) {
        const std::size_t semi = value.find(';');
        const std::string_view id = trim(value.substr(0, semi));
        if (!id.empty()) ids.emplace_back(id);
        if (semi == std::string_view::npos) break;
        value.remove_prefix(semi + 1);
    }
    return ids;
}

// Takes the first match and, unlike key_value, trims nothing, so a saved line keeps its spacing.
// In "line=inode/directory=a.desktop;" the key "line" has the value "inode/directory=a.desktop;".
std::optional<std::string> memo_value(std::string_view memo, std::string_view key) {
    std::optional<std::string> out;
    for_each_line(memo, [&](std::string_view line) {
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == '=') {
            out = std::string(line.substr(key.size() + 1));
            return false;
        }
        return true;
    });
    return out;
}

}  // namespace

std::optional<std::string> default_apps(std::string_view text, std::string_view mime) {
    const Lines l = Lines::split(text);
    const Found f = find_default(l, mime);
    if (!f.line) return std::nullopt;
    // find_default sets line only where key_value succeeded, so its result can be dereferenced
    // here and in the edits below.
    return std::string(key_value(l.body[*f.line])->second);
}

// Handles three cases: the type already has a line, only the group exists, or neither does. The
// memo records what restore_default_app needs to reverse the case taken, so it belongs to this one
// edit.
MimeappsEdit set_default_app(std::string_view text, std::string_view mime, std::string_view desktop_id) {
    Lines l = Lines::split(text);
    const Found f = find_default(l, mime);
    MimeappsEdit edit;
    std::string value = std::string(desktop_id) + ";";
    if (f.line) {
        edit.memo = "line=" + l.body[*f.line] + "\n";
        // The earlier defaults stay behind the new one, without a second copy of it: putting
        // x.desktop first in "a.desktop;x.desktop;" gives "x.desktop;a.desktop;".
        for (const auto& id : split_ids(key_value(l.body[*f.line])->second))
            if (id != desktop_id) value += id + ";";
        l.body[*f.line] = std::string(mime) + "=" + value;
    } else if (f.group_header) {
        l.insert(f.group_end, std::string(mime) + "=" + value);
        // A group that ended the file without a line ending gets one before the new line.
        if (f.group_end > 0 && l.ending[f.group_end - 1].empty()) {
            // The new line takes over the missing ending, so a file that ended without a line feed
            // still does.
            l.ending[f.group_end - 1] = "\n";
            l.ending[f.group_end] = "";
            edit.memo += "newline=moved\n";
        }
    } else {
        // Without this the new header would run on from the last line. The test for an empty body
        // protects back().
        if (!l.body.empty() && l.ending.back().empty()) {
            l.ending.back() = "\n";
            edit.memo += "newline=added\n";
        }
        l.insert(l.body.size(), std::string(kDefaultGroup));
        l.insert(l.body.size(), std::string(mime) + "=" + value);
        edit.memo += "group=created\n";
    }
    edit.text = l.join();
    return edit;
}

namespace {

// The line with every occurrence of `id` taken out of its value, each with the ";" after it (or, for
// a last entry without one, the ";" before it); every other byte stays as it was.
std::string line_without_id(std::string_view line, std::string_view id) {
    const std::size_t eq = line.find('=');
    std::string out(line.substr(0, eq + 1));
    std::string_view value = line.substr(eq + 1);
    std::string kept;
    while (!value.empty()) {
        const std::size_t semi = value.find(';');
        const std::string_view entry = value.substr(0, semi == std::string_view::npos ? value.size() : semi + 1);
        value.remove_prefix(entry.size());
        if (trim(entry.substr(0, semi)) != id) {
            kept += entry;
        } else if (semi == std::string_view::npos && !kept.empty() && kept.back() == ';') {
            // For "m=a;b" without b, kept is "a;" here and becomes "a", so the line still ends
            // without a semicolon.
            kept.pop_back();
        }
    }
    return out + kept;
}

std::vector<std::string> ids_without(std::vector<std::string> ids, std::string_view id) {
    std::erase(ids, std::string(id));
    return ids;
}

}  // namespace

std::string restore_default_app(std::string_view text, std::string_view mime, std::string_view desktop_id,
                                std::string_view memo) {
    Lines l = Lines::split(text);
    const Found f = find_default(l, mime);
    if (!f.line) return std::string(text);
    const auto ids = split_ids(key_value(l.body[*f.line])->second);
    // Past this test ids holds at least desktop_id, which the front() below relies on.
    if (std::ranges::find(ids, desktop_id) == ids.end()) return std::string(text);
    // The saved line comes back while the program is still the default and the rest of the line is
    // what it was when the line was saved.
    if (const auto previous = memo_value(memo, "line"); previous && ids.front() == desktop_id) {
        const auto before = key_value(*previous);
        // desktop_id is left out on both sides because the saved line may have named it further
        // back. Order counts: a saved "a;b;" matches "x;a;b;" but not "x;b;a;", where x is
        // desktop_id.
        if (before && ids_without(split_ids(before->second), desktop_id) == ids_without(ids, desktop_id)) {
            l.body[*f.line] = *previous;
            return l.join();
        }
    }
    // Otherwise only the program leaves the line; the line goes when nothing else is left in it.
    if (!ids_without(ids, desktop_id).empty()) {
        l.body[*f.line] = line_without_id(l.body[*f.line], desktop_id);
        return l.join();
    }
    // These are taken before the erase, which shifts later lines and drops the ending.
    const std::size_t at = *f.line;
    const bool was_last = at + 1 == l.body.size();
    const std::string ending = l.ending[at];
    l.erase(at);
    // Hands the ending back to the line above, reversing "newline=moved". If lines were added
    // below in the meantime, the one above keeps its own ending.
    if (memo_value(memo, "newline") == "moved" && was_last && at > 0) l.ending[at - 1] = ending;
    if (memo_value(memo, "group") == "created" && f.group_header) {
        // Searches again because the erase may have moved the header. h dates from before it and
        // still fits only if the erased line stood below the header; otherwise after.group_header
        // differs from h and the group stays.
        const Found after = find_default(l, mime);
        const std::size_t h = *f.group_header;
        // Only a header with nothing of its own below it goes.
        const bool empty_group = after.group_header == h && after.group_end == h + 1 &&
                                 (h + 1 == l.body.size() || is_group_header(l.body[h + 1]));
        if (empty_group) {
            l.erase(h);
            // After the erase, h equal to the line count means the header was the last line. A
            // file "k=v" that had become "k=v\n" plus the group is "k=v" again.
            if (memo_value(memo, "newline") == "added" && h == l.body.size() && h > 0) l.ending[h - 1] = "";
        }
    }
    return l.join();
}

// ---- Files ----

std::optional<std::string> read_text_file(const fs::path& path) { return read_whole_file(path); }

namespace {

// Closes the descriptor on every return path. It must not be copied, as both copies would close
// the same number.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// write may take only part of the text or be interrupted, hence the loop. The fsync gets the
// contents to disk before replace_file renames, so that a crash does not leave the final name on
// unwritten data.
std::expected<void, int> write_all(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    if (::fsync(fd) != 0) return std::unexpected(errno);
    return {};
}

}  // namespace

std::expected<void, int> create_new_file(const fs::path& path, std::string_view text, unsigned mode) {
    Fd f;
    f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (f.fd < 0) return std::unexpected(errno);
    auto w = write_all(f.fd, text);
    // The umask cuts the mode given to open, so 0755 under a umask of 077 starts as 0700 until
    // fchmod sets it. It follows the write because writing can clear the set-user-ID and
    // set-group-ID bits.
    if (w) w = ::fchmod(f.fd, mode) == 0 ? std::expected<void, int>{} : std::unexpected(errno);
    // w already holds the error number, so unlink cannot overwrite it. A failed open has returned
    // earlier, so a file that was there before is not deleted here.
    if (!w) {
        ::unlink(path.c_str());
        return w;
    }
    return {};
}

std::expected<void, int> replace_file(const fs::path& path, std::string_view text) {
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(path, ec)) {
        // A dangling link has no canonical path and ends here with an error.
        target = fs::canonical(path, ec);
        if (ec) return std::unexpected(ec.value());
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return std::unexpected(errno);
    if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
    // Lies in the target's own folder because rename cannot move a file across filesystems.
    const fs::path tmp = replacement_path(target, ::getpid());
    ::unlink(tmp.c_str());
    if (auto w = create_new_file(tmp, text, st.st_mode & 07777); !w) return w;
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(e);
    }
    return {};
}

// For mimeapps.list and pid 4242 the name is ".mimeapps.list.folvin-4242.tmp". replacement_writer
// parses this form, so the two must change together.
fs::path replacement_path(const fs::path& path, long pid) {
    return path.parent_path() / ("." + path.filename().native() + ".folvin-" + std::to_string(pid) + ".tmp");
}

namespace {

// The writer of a temporary name of `name`'s: the pid in ".<name>.folvin-<pid>.tmp"; none for any
// other name.
std::optional<long> replacement_writer(std::string_view entry, std::string_view name) {
    const std::string prefix = "." + std::string(name) + ".folvin-";
    constexpr std::string_view suffix = ".tmp";
    if (!entry.starts_with(prefix) || !entry.ends_with(suffix)) return std::nullopt;
    // The length cannot go below zero: the prefix ends in '-', which ".tmp" does not contain, so
    // prefix and suffix never overlap.
    const std::string_view digits = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    // Only plain digits, as replace_file writes them, and few enough for a pid.
    if (digits.size() > 9 || digits.starts_with('+')) return std::nullopt;
    return base::parse_unsigned<long>(digits);
}

// Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH means gone, as
// EPERM comes from a live process of another user. Zero and negative values are excluded because
// kill takes them for groups of processes.
bool process_gone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

bool remove_replacements_beside(const fs::path& path) {
    const std::string name = path.filename().native();
    std::error_code ec;
    fs::directory_iterator it(path.parent_path(), ec);
    if (ec) return true;
    bool ok = true;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const auto pid = replacement_writer(it->path().filename().native(), name);
        // This process's own name may be in use by another of its threads.
        if (!pid || *pid == ::getpid() || !process_gone(*pid)) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (!delete_file(it->path())) ok = false;
    }
    return ok;
}

}  // namespace

bool remove_interrupted_replacements(const fs::path& path) {
    bool ok = remove_replacements_beside(path);
    // replace_file writes beside the file a link points at.
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        const fs::path target = fs::canonical(path, ec);
        if (!ec && target.parent_path() != path.parent_path()) ok = remove_replacements_beside(target) && ok;
    }
    return ok;
}

bool delete_file(const fs::path& path) {
    // A file that is already missing counts as deleted, so a race with another deleter is no
    // failure.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    return false;
}

}  // namespace folvin::platform
