#include "preview/text_decode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <iconv.h>
#include <unistd.h>

#include "base/utf8.h"
#include "platform/regular_file.h"

namespace folvin::preview {

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kBinaryProbe = 8192;

bool is_utf16(TextEncoding e) { return e == TextEncoding::utf16le || e == TextEncoding::utf16be; }

std::uint32_t unit_at(const std::uint8_t* p, TextEncoding e) {
    return e == TextEncoding::utf16le ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
}

// Line feeds of a buffer in an encoding: bytes 0x0A, or in UTF-16 whole code units 0x000A (the byte
// 0x0A also occurs inside other characters there, "上" is 0A 4E in UTF-16LE).
struct LineFeeds {
    TextEncoding encoding = TextEncoding::utf8;
    std::size_t count = 0;
    std::size_t scanned = 0;           // bytes looked at so far
    std::size_t after_500th = 0;       // the offset just after the 500th, once seen
    std::size_t after_last = 0;        // the offset just after the last one seen (0: none)

    void scan(std::span<const std::uint8_t> buf) {
        const std::size_t step = is_utf16(encoding) ? 2 : 1;
        for (; scanned + step <= buf.size(); scanned += step) {
            const bool lf = step == 2 ? unit_at(buf.data() + scanned, encoding) == 0x000A : buf[scanned] == 0x0A;
            if (!lf) continue;
            ++count;
            after_last = scanned + step;
            if (count == kTextChunkLines) after_500th = after_last;
        }
    }
};

// The bytes as UTF-16 in either order; unpaired surrogates and an odd last byte become U+FFFD.
std::optional<std::string> decode_utf16(std::span<const std::uint8_t> b, TextEncoding e, bool strict) {
    std::string out;
    out.reserve(b.size() * 3 / 2);
    std::size_t i = 0;
    while (i + 1 < b.size()) {
        const std::uint32_t u = unit_at(b.data() + i, e);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < b.size()) {
                const std::uint32_t v = unit_at(b.data() + i, e);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    i += 2;
                    base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    continue;
                }
            }
            if (strict) return std::nullopt;
            base::append_utf8(out, base::REPLACEMENT_CHAR);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            if (strict) return std::nullopt;
            base::append_utf8(out, base::REPLACEMENT_CHAR);
        } else {
            base::append_utf8(out, u);
        }
    }
    if (i < b.size()) {
        if (strict) return std::nullopt;
        base::append_utf8(out, base::REPLACEMENT_CHAR);
    }
    return out;
}

// GB18030 through iconv; a malformed byte becomes U+FFFD and decoding goes on after it.
std::optional<std::string> decode_gb18030(std::span<const std::uint8_t> b, bool strict) {
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    out.resize(b.size() * 2 + 16);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(b.data()));
    std::size_t in_left = b.size();
    std::size_t used = 0;
    bool ok = true;
    while (in_left > 0) {
        if (out.size() - used < 64) out.resize(out.size() * 2);
        char* o = out.data() + used;
        std::size_t o_left = out.size() - used;
        const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        used = out.size() - o_left;
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ (malformed) or EINVAL (cut at the end).
        if (strict) {
            ok = false;
            break;
        }
        const std::string rep = "\xEF\xBF\xBD";
        if (out.size() - used < rep.size()) out.resize(out.size() * 2);
        std::memcpy(out.data() + used, rep.data(), rep.size());
        used += rep.size();
        ++in;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(used);
    return out;
}

// The length of the GB18030 sequence that starts with b[0] (1, 2 or 4), or 0 when b is too short to
// tell or holds a malformed start.
std::size_t gb18030_length(std::span<const std::uint8_t> b) {
    if (b.empty()) return 0;
    const std::uint8_t c = b[0];
    if (c < 0x81 || c == 0xFF) return 1;  // ASCII, or a byte that stands alone (malformed)
    if (b.size() < 2) return 0;
    if (b[1] >= 0x30 && b[1] <= 0x39) return b.size() < 4 ? 0 : 4;
    return 2;
}

// The encoding of bytes without a mark that may end inside a character: strict UTF-8, else strict
// GB18030, each on the whole characters it finds, else UTF-8.
TextEncoding detect_cut_text_encoding(std::span<const std::uint8_t> b) {
    const std::span<const std::uint8_t> utf8 = b.first(whole_characters(b, TextEncoding::utf8));
    if (base::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size())))
        return TextEncoding::utf8;
    if (decode_gb18030(b.first(whole_characters(b, TextEncoding::gb18030)), true)) return TextEncoding::gb18030;
    return TextEncoding::utf8;
}

}  // namespace

TextEncoding detect_text_encoding(std::span<const std::uint8_t> b, std::size_t& bom) {
    bom = 0;
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        bom = 3;
        return TextEncoding::utf8;
    }
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        bom = 2;
        return TextEncoding::utf16le;
    }
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        bom = 2;
        return TextEncoding::utf16be;
    }
    const std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    if (base::is_valid_utf8(s)) return TextEncoding::utf8;
    if (decode_gb18030(b, true)) return TextEncoding::gb18030;
    return TextEncoding::utf8;
}

std::optional<std::string> decode_text(std::span<const std::uint8_t> b, TextEncoding encoding, bool strict) {
    switch (encoding) {
        case TextEncoding::utf16le:
        case TextEncoding::utf16be: return decode_utf16(b, encoding, strict);
        case TextEncoding::gb18030: return decode_gb18030(b, strict);
        case TextEncoding::utf8: break;
    }
    const std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    if (strict && !base::is_valid_utf8(s)) return std::nullopt;
    return base::lossy_utf8(s);
}

std::size_t whole_characters(std::span<const std::uint8_t> b, TextEncoding encoding) {
    if (is_utf16(encoding)) {
        std::size_t end = b.size() & ~std::size_t{1};
        if (end >= 2) {
            const std::uint32_t last = unit_at(b.data() + end - 2, encoding);
            if (last >= 0xD800 && last <= 0xDBFF) end -= 2;  // a high surrogate waits for its pair
        }
        return end;
    }
    if (encoding == TextEncoding::gb18030) {
        std::size_t i = 0;
        while (i < b.size()) {
            const std::size_t n = gb18030_length(b.subspan(i));
            if (n == 0) break;
            i += n;
        }
        return std::min(i, b.size());
    }
    // UTF-8: back up over an unfinished sequence at the end.
    const std::size_t n = b.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const std::uint8_t c = b[n - back];
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return len > back ? n - back : n;
    }
    return n;
}

std::vector<std::string> split_text_lines(std::string_view text, bool more) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        if (lines.size() >= kTextChunkLines) break;
        const std::size_t lf = text.find('\n', start);
        const bool last = lf == std::string_view::npos;
        std::string_view piece = text.substr(start, last ? std::string_view::npos : lf - start);
        if (last && more && piece.empty()) break;
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        // Tabs become four spaces first; then the line is cut at 1,000 characters.
        std::string line;
        line.reserve(std::min(piece.size(), kTextLineChars * 4));
        std::size_t chars = 0;
        std::size_t i = 0;
        bool cut = false;
        while (i < piece.size()) {
            const std::size_t next = base::next_char_boundary(piece, i);
            const bool tab = piece[i] == '\t';
            for (std::size_t k = 0; k < (tab ? 4u : 1u); ++k) {
                if (chars == kTextLineChars) {
                    cut = true;
                    break;
                }
                if (tab)
                    line += ' ';
                else
                    line.append(piece.substr(i, next - i));
                ++chars;
            }
            if (cut) break;
            i = next;
        }
        if (cut) line += " \u2026";
        lines.push_back(std::move(line));
        if (last) break;
        start = lf + 1;
    }
    return lines;
}

TextChunk decode_text_chunk(std::span<const std::uint8_t> buf, bool eof, std::optional<TextEncoding> resume) {
    TextChunk out;
    const bool detect = !resume;
    std::size_t bom = 0;
    std::optional<TextEncoding> bom_encoding;
    if (detect) {
        std::size_t b = 0;
        const TextEncoding e = detect_text_encoding(buf.first(std::min<std::size_t>(buf.size(), 3)), b);
        if (b > 0) {
            bom = b;
            bom_encoding = e;
        }
        // A zero byte makes the file binary, unless a UTF-16 mark says it is half of a character.
        const std::size_t probe = std::min<std::size_t>(buf.size(), kBinaryProbe);
        if (!(bom_encoding && is_utf16(*bom_encoding)) &&
            std::find(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(probe), 0) !=
                buf.begin() + static_cast<std::ptrdiff_t>(probe))
            return out;
    }
    LineFeeds feeds;
    feeds.encoding = resume ? *resume : bom_encoding.value_or(TextEncoding::utf8);
    feeds.scan(buf);
    std::size_t cut = buf.size();
    bool more = false;
    if (feeds.count >= kTextChunkLines) {
        cut = feeds.after_500th;
        more = !(eof && cut == buf.size());
    } else if (!eof) {
        if (feeds.count > 0) {
            cut = feeds.after_last;
            more = true;
        } else {
            // One line longer than a chunk: its start is shown, nothing follows. It is cut on a whole
            // character of its encoding, which a first chunk without a mark learns from it here.
            const std::span<const std::uint8_t> head = buf.first(std::min(buf.size(), kTextChunkBytes));
            const TextEncoding e = detect && !bom_encoding ? detect_cut_text_encoding(head) : feeds.encoding;
            cut = whole_characters(head, e);
        }
    }
    if (cut == 0 || buf.empty()) return out;  // an empty file has no preview
    const std::span<const std::uint8_t> chunk = buf.first(cut);
    TextEncoding encoding = feeds.encoding;
    std::span<const std::uint8_t> body = chunk;
    if (detect) {
        if (bom_encoding) {
            body = chunk.subspan(std::min(bom, chunk.size()));
        } else {
            std::size_t unused = 0;
            encoding = detect_text_encoding(chunk, unused);
        }
    }
    std::optional<std::string> text = decode_text(body, encoding);
    if (!text) return out;
    out.ok = true;
    out.encoding = encoding;
    out.lines = split_text_lines(*text, more);
    out.more = more;
    out.length = cut;
    return out;
}

TextPreviewResult text_preview_decode(std::uint64_t key, const std::filesystem::path& path,
                                      std::optional<TextResume> resume) {
    TextPreviewResult r;
    r.key = key;
    r.path = path;
    const std::uint64_t start = resume ? resume->offset : 0;
    r.start_offset = start;
    const auto file = platform::open_regular_file(path);
    if (!file) return r;
    const int fd = file->fd;
    if (start > 0 && ::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) return r;

    // Blocks of 64 KiB while the chunk holds fewer than 256 KiB and 500 line feeds.
    std::vector<std::uint8_t> buf;
    buf.reserve(kTextChunkBytes + kBlockBytes);
    LineFeeds feeds;
    feeds.encoding = resume ? resume->encoding : TextEncoding::utf8;
    bool eof = false;
    bool first_block = true;
    while (buf.size() < kTextChunkBytes && feeds.count < kTextChunkLines) {
        const std::size_t old = buf.size();
        buf.resize(old + kBlockBytes);
        ssize_t n;
        do {
            n = ::read(fd, buf.data() + old, kBlockBytes);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {  // the end, or an error that ends the reading as the end would
            buf.resize(old);
            eof = true;
            break;
        }
        buf.resize(old + static_cast<std::size_t>(n));
        if (first_block && !resume) {
            std::size_t b = 0;
            const TextEncoding e = detect_text_encoding(std::span(buf).first(std::min<std::size_t>(buf.size(), 3)), b);
            if (b > 0) feeds.encoding = e;
        }
        first_block = false;
        feeds.scan(buf);
    }
    // A file rewritten while it was read mixes two versions: no chunk from it.
    if (!file->unchanged()) return r;
    TextChunk chunk = decode_text_chunk(buf, eof, resume ? std::optional(resume->encoding) : std::nullopt);
    if (!chunk.ok) return r;
    r.encoding = chunk.encoding;
    r.lines = std::move(chunk.lines);
    r.status = chunk.more ? TextStatus::more : TextStatus::complete;
    r.next_offset = start + chunk.length;
    return r;
}

}  // namespace folvin::preview
