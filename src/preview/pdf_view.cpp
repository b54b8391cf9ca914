/*
 * Turns a view's size, zoom and scroll into page geometry, and that geometry into the page indices
 * to render or to show as current. A continuous view is laid out by pdf_scroll_layout, whose page
 * height and gap then feed the offset functions; their sum, the stride, is the distance from one
 * page top to the next. Requests and the current page use the same clamped scroll and the same
 * layout, so they agree on where the view stands. All functions are stateless and read the cache
 * without changing it.
 */
#include "preview/pdf_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/utf8.h"
#include "preview/texture_keys.h"

namespace folvin::preview {

// Pages fill the view's width times the zoom, and gaps stand only between pages. A view of 800 ×
// 1000 px, three pages, aspect 1.5 and zoom 1 give pages of 800 × 1200, a total of 3 · 1200 + 2 ·
// 8 = 3616 and a max_scroll of 2616. Zero pages are laid out as one.
PdfScrollLayout pdf_scroll_layout(float view_width, float view_height, std::uint32_t pages, float aspect, float zoom) {
    PdfScrollLayout l;
    l.page_width = std::max(view_width, 1.0f) * std::clamp(zoom, 1.0f, 8.0f);
    l.page_height = l.page_width * std::clamp(aspect, 0.2f, 6.0f);
    l.gap = 8;
    const double n = static_cast<double>(std::max<std::uint32_t>(pages, 1));
    l.total_height = static_cast<float>(n * l.page_height + (n - 1) * l.gap);
    l.max_scroll = std::max(0.0f, l.total_height - std::max(view_height, 1.0f));
    return l;
}

PdfSpreadLayout pdf_spread_layout(float view_width, float view_height, float aspect, float zoom) {
    PdfSpreadLayout l;
    const float v = std::max(view_height, 1.0f);
    const float a = std::clamp(aspect, 0.2f, 6.0f);
    const float half = std::max((view_width - 6.0f) / 2.0f, 1.0f);
    const float z = std::clamp(zoom, 1.0f, 8.0f);
    // Both pages are fitted before the zoom is applied, so zooming never changes which side limits
    // them. A view of 1006 × 600 with aspect 1.5 has half = 500, which would need 750 px of
    // height; the height limits instead, and each page is 400 × 600 at zoom 1.
    if (v >= a * half) {
        l.page_width = half * z;
        l.page_height = a * half * z;
    } else {
        l.page_width = v / a * z;
        l.page_height = v * z;
    }
    l.gap = 6.0f * z;
    l.total_width = 2.0f * l.page_width + l.gap;
    l.total_height = l.page_height;
    // Half of what sticks out, the share of each side when the spread is centred. The 1006 × 600
    // view at zoom 2 has a total width of 1612 and so an overflow_x of 303.
    l.overflow_x = std::max(0.0f, (l.total_width - view_width) / 2.0f);
    l.overflow_y = std::max(0.0f, (l.page_height - view_height) / 2.0f);
    return l;
}

// Offsets down a long document (100,000 pages run to some 10^8 px) are worked out in doubles, where
// a float would no longer tell one page from the next.
std::uint32_t pdf_page_at_offset(float page_height, float gap, float scroll, std::uint32_t pages) {
    if (pages == 0 || page_height + gap <= 0.0f) return 0;
    // The quarter page added to the scroll makes a page current while its top is still up to that
    // far below the view's top. With pages of 1000 px and a gap of 8, scroll 758 gives (758 + 250)
    // / 1008 = 1, so page 1 takes over there.
    const double p = std::floor((static_cast<double>(scroll) + page_height / 4.0) / (static_cast<double>(page_height) + gap));
    return static_cast<std::uint32_t>(std::clamp(p, 0.0, static_cast<double>(pages - 1)));
}

std::pair<std::uint32_t, std::uint32_t> pdf_visible_pages(float page_height, float gap, float scroll,
                                                          float view_height, std::uint32_t pages) {
    const double stride = static_cast<double>(page_height) + gap;
    if (stride <= 0.0 || pages == 0) return {0, 0};
    const double last_page = static_cast<double>(pages - 1);
    // A gap counts with the page above it. With a stride of 1008, scroll 900 and a view of 600 px,
    // first is 0 and last is ceil(1500 / 1008) = 2, giving [0, 2).
    const auto first = static_cast<std::uint32_t>(std::clamp(std::floor(scroll / stride), 0.0, last_page));
    const double last = std::ceil((scroll + std::max(view_height, 1.0f)) / stride);
    // A scroll far enough above the document leaves last at or below zero; the range still holds
    // one page, and no negative number reaches the unsigned cast.
    if (last <= static_cast<double>(first)) return {first, first + 1};
    return {first, static_cast<std::uint32_t>(std::min(last, static_cast<double>(pages)))};
}

float pdf_page_top(const PdfScrollLayout& layout, std::uint32_t page, float scroll) {
    return static_cast<float>(static_cast<double>(page) * (static_cast<double>(layout.page_height) + layout.gap) - scroll);
}

// Near the end, max_scroll wins over the page's own top, so the last page may come to rest below
// the view's top.
float pdf_page_scroll(const PdfScrollLayout& layout, std::uint32_t page) {
    const double top = static_cast<double>(page) * (static_cast<double>(layout.page_height) + layout.gap);
    return static_cast<float>(std::min(top, static_cast<double>(layout.max_scroll)));
}

void push_pdf_page_request(FrameRequests& requests, const std::filesystem::path& path, std::int64_t page,
                           std::optional<std::uint32_t> page_count, const FileStamp& stamp) {
    // The index is signed and 64 bits wide so that callers can step one before page 0 or past the
    // last page without wrapping; it is narrowed only after this check.
    if (page < 0 || page > std::numeric_limits<std::uint32_t>::max()) return;
    if (page_count && page >= *page_count) return;
    const std::uint64_t key = pdf_page_key(path, static_cast<std::uint32_t>(page));
    for (const PdfPageRequest& r : requests.pdf_pages)
        if (r.key == key) return;
    requests.pdf_pages.push_back(PdfPageRequest{path, key, static_cast<std::uint32_t>(page), kFullSize, stamp});
}

void request_pdf_pages(FrameRequests& requests, const PreviewCache& cache, const std::filesystem::path& path,
                       const PdfViewState& view, float view_width, float view_height, const FileStamp& stamp) {
    const std::optional<std::uint32_t> count = pdf_page_count(cache, path);
    const std::int64_t p = view.page;
    // The scroll layout needs the page count. Until that is known, a continuous view asks around
    // view.page like a single one.
    if (view.mode == PdfViewMode::continuous && count && *count >= 2) {
        const PdfScrollLayout l = pdf_scroll_layout(view_width, view_height, *count, pdf_page_aspect(cache, path), view.zoom);
        const float scroll = std::clamp(view.scroll, 0.0f, l.max_scroll);
        const auto [first, end] = pdf_visible_pages(l.page_height, l.gap, scroll, view_height, *count);
        // `end` is exclusive, so running up to and including it adds the one page after the
        // visible ones. A visible [3, 5) asks for pages 2 to 5.
        for (std::int64_t i = static_cast<std::int64_t>(first) - 1; i <= static_cast<std::int64_t>(end); ++i)
            push_pdf_page_request(requests, path, i, count, stamp);
        return;
    }
    // At page 4 a spread asks for pages 3 to 7 and a single view for 3 to 5; indices outside the
    // document are dropped by push_pdf_page_request.
    const std::int64_t last = view.mode == PdfViewMode::spread ? p + 3 : p + 1;
    for (std::int64_t i = p - 1; i <= last; ++i) push_pdf_page_request(requests, path, i, count, stamp);
}

std::uint32_t pdf_current_page(const PreviewCache& cache, const std::filesystem::path& path, const PdfViewState& view,
                               float view_width, float view_height) {
    if (view.mode != PdfViewMode::continuous) return view.page;
    const std::optional<std::uint32_t> count = pdf_page_count(cache, path);
    if (!count || *count < 2) return view.page;
    const PdfScrollLayout l = pdf_scroll_layout(view_width, view_height, *count, pdf_page_aspect(cache, path), view.zoom);
    return pdf_page_at_offset(l.page_height, l.gap, std::clamp(view.scroll, 0.0f, l.max_scroll), *count);
}

std::optional<std::uint32_t> parse_pdf_page_text(std::string_view text, std::uint32_t page_count) {
    const std::string_view t = base::trim_text(text);
    std::uint32_t k = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), k);
    // The whole text must be digits: "12a" stops early, "-3" does not parse as unsigned, and a
    // number beyond 32 bits sets ec. Zero is refused before k - 1 could wrap around.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || k == 0) return std::nullopt;
    const std::uint32_t last = std::max<std::uint32_t>(page_count, 1) - 1;
    // In a document of 12 pages "50" gives index 11.
    return std::min(k - 1, last);
}

}  // namespace folvin::preview
