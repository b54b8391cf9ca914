#include "platform/file_uri.h"
#include "base/number_text.h"
#include "base/unicode.h"

#include <climits>
#include <unistd.h>

namespace folvin::platform {

namespace fs = std::filesystem;

namespace {

// The slash is let through so that a path keeps its separators; every byte from 0x80 up is
// escaped, so UTF-8 names become pure ASCII.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

bool is_local_host(std::string_view host) {
    if (host.empty() || host == "localhost") return true;
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name) != 0) return false;
    return host == std::string_view(name);
}

std::string_view trim_cr(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

}  // namespace

std::string path_to_file_uri(const fs::path& absolute_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // Unsigned, so that the shift below cannot give a negative index: a space (0x20) becomes %20,
    // the byte 0xC3 becomes %C3.
    for (unsigned char c : absolute_path.native()) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<fs::path> file_uri_to_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!base::starts_with_ascii_ci(uri, scheme)) return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (!is_local_host(rest.substr(0, slash))) return std::nullopt;
    rest = rest.substr(slash);
    // Queries and fragments have no place in a file address.
    if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // Both digits must be there: "%4" at the end is refused, while "%41" gives 4 * 16 + 1
            // = 65, "A".
            if (i + 2 >= rest.size()) return std::nullopt;
            int hi = base::hex_digit_value(rest[i + 1]), lo = base::hex_digit_value(rest[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            char b = static_cast<char>(hi * 16 + lo);
            // An escaped separator would join names that the address keeps apart ("sub%2F..%2Fx" is
            // one name, which no file can have), and NUL ends no name either: such an address names
            // no file. Plain "." and ".." segments stay, and mean what they mean in any path.
            if (b == '\0' || b == '/') return std::nullopt;
            out += b;
            i += 2;
        } else {
            // Raw control bytes are refused; escaped ones such as %0A pass above, since a file
            // name may hold them.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            out += c;
        }
    }
    if (out.empty() || out.front() != '/') return std::nullopt;
    return fs::path(out);
}

namespace {

// The next line of a URI list that names something (not empty, no comment), taken off the front of
// `text`; none at its end.
std::optional<std::string_view> next_uri_line(std::string_view& text) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = trim_cr(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.front() != '#') return line;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<fs::path>> parse_uri_list(std::string_view text) {
    std::vector<fs::path> out;
    while (auto line = next_uri_line(text)) {
        auto p = file_uri_to_path(*line);
        if (!p) return std::nullopt;
        out.push_back(std::move(*p));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool offers_file_uris(std::string_view text) {
    // `text` is this function's own view, so taking a line off it leaves the caller's alone. Only
    // the first entry is looked at, by its scheme: a yes does not promise that parse_uri_list
    // accepts the list.
    const auto line = next_uri_line(text);
    return line && base::starts_with_ascii_ci(*line, "file:");
}

std::string format_uri_list(const std::vector<fs::path>& paths) {
    std::string out;
    for (const auto& p : paths) {
        out += path_to_file_uri(p);
        out += "\r\n";
    }
    return out;
}

std::string format_gnome_copied_files(const std::vector<fs::path>& paths, bool cut) {
    std::string out = cut ? "cut" : "copy";
    for (const auto& p : paths) {
        out += '\n';
        out += path_to_file_uri(p);
    }
    return out;
}

std::optional<CopiedFiles> parse_gnome_copied_files(std::string_view text) {
    auto nl = text.find('\n');
    std::string_view verb = trim_cr(text.substr(0, nl));
    CopiedFiles out;
    if (verb == "cut") out.cut = true;
    else if (verb != "copy") return std::nullopt;
    if (nl == std::string_view::npos) return std::nullopt;
    auto paths = parse_uri_list(text.substr(nl + 1));
    if (!paths) return std::nullopt;
    out.paths = std::move(*paths);
    return out;
}

}  // namespace folvin::platform
