#include "preview/pdf_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/utf8.h"
#include "preview/texture_keys.h"

namespace folvin::preview {

PdfScrollLayout pdf_scroll_layout(float view_width, float view_height, std::uint16_t pages, float aspect, float zoom) {
    PdfScrollLayout l;
    l.page_width = std::max(view_width, 1.0f) * std::clamp(zoom, 1.0f, 8.0f);
    l.page_height = l.page_width * std::clamp(aspect, 0.2f, 6.0f);
    l.gap = 8;
    const float n = static_cast<float>(std::max<std::uint16_t>(pages, 1));
    l.total_height = n * l.page_height + (n - 1) * l.gap;
    l.max_scroll = std::max(0.0f, l.total_height - std::max(view_height, 1.0f));
    return l;
}

PdfSpreadLayout pdf_spread_layout(float view_width, float view_height, float aspect, float zoom) {
    PdfSpreadLayout l;
    const float v = std::max(view_height, 1.0f);
    const float a = std::clamp(aspect, 0.2f, 6.0f);
    const float half = std::max((view_width - 6.0f) / 2.0f, 1.0f);
    const float z = std::clamp(zoom, 1.0f, 8.0f);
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
    l.overflow_x = std::max(0.0f, (l.total_width - view_width) / 2.0f);
    l.overflow_y = std::max(0.0f, (l.page_height - view_height) / 2.0f);
    return l;
}

std::uint16_t pdf_page_at_offset(float page_height, float gap, float scroll, std::uint16_t pages) {
    if (pages == 0 || page_height + gap <= 0.0f) return 0;
    const float p = std::floor((scroll + page_height / 4.0f) / (page_height + gap));
    return static_cast<std::uint16_t>(std::clamp(p, 0.0f, static_cast<float>(pages - 1)));
}

std::pair<std::uint16_t, std::uint16_t> pdf_visible_pages(float page_height, float gap, float scroll,
                                                          float view_height, std::uint16_t pages) {
    const float stride = page_height + gap;
    if (stride <= 0.0f || pages == 0) return {0, 0};
    const float last_page = static_cast<float>(pages - 1);
    const auto first = static_cast<std::uint16_t>(std::clamp(std::floor(scroll / stride), 0.0f, last_page));
    const float last = std::ceil((scroll + std::max(view_height, 1.0f)) / stride);
    if (last <= static_cast<float>(first)) return {first, static_cast<std::uint16_t>(first + 1)};
    return {first, static_cast<std::uint16_t>(std::min(last, static_cast<float>(pages)))};
}

void push_pdf_page_request(FrameRequests& requests, const std::filesystem::path& path, std::int32_t page,
                           std::optional<std::uint16_t> page_count, const FileStamp& stamp) {
    if (page < 0 || page > 65535) return;
    if (page_count && page >= *page_count) return;
    const std::uint64_t key = pdf_page_key(path, static_cast<std::uint16_t>(page));
    for (const PdfPageRequest& r : requests.pdf_pages)
        if (r.key == key) return;
    requests.pdf_pages.push_back(PdfPageRequest{path, key, static_cast<std::uint16_t>(page), kFullSize, stamp});
}

void request_pdf_pages(FrameRequests& requests, const PreviewCache& cache, const std::filesystem::path& path,
                       const PdfViewState& view, float view_width, float view_height, const FileStamp& stamp) {
    const std::optional<std::uint16_t> count = pdf_page_count(cache, path);
    const std::int32_t p = view.page;
    if (view.mode == PdfViewMode::continuous && count && *count >= 2) {
        const PdfScrollLayout l = pdf_scroll_layout(view_width, view_height, *count, pdf_page_aspect(cache, path), view.zoom);
        const float scroll = std::clamp(view.scroll, 0.0f, l.max_scroll);
        const auto [first, end] = pdf_visible_pages(l.page_height, l.gap, scroll, view_height, *count);
        for (std::int32_t i = static_cast<std::int32_t>(first) - 1; i <= static_cast<std::int32_t>(end); ++i)
            push_pdf_page_request(requests, path, i, count, stamp);
        return;
    }
    const std::int32_t last = view.mode == PdfViewMode::spread ? p + 3 : p + 1;
    for (std::int32_t i = p - 1; i <= last; ++i) push_pdf_page_request(requests, path, i, count, stamp);
}

std::uint16_t pdf_current_page(const PreviewCache& cache, const std::filesystem::path& path, const PdfViewState& view,
                               float view_width, float view_height) {
    if (view.mode != PdfViewMode::continuous) return view.page;
    const std::optional<std::uint16_t> count = pdf_page_count(cache, path);
    if (!count || *count < 2) return view.page;
    const PdfScrollLayout l = pdf_scroll_layout(view_width, view_height, *count, pdf_page_aspect(cache, path), view.zoom);
    return pdf_page_at_offset(l.page_height, l.gap, std::clamp(view.scroll, 0.0f, l.max_scroll), *count);
}

std::optional<std::uint16_t> parse_pdf_page_text(std::string_view text, std::uint16_t page_count) {
    const std::string_view t = base::trim_text(text);
    std::uint32_t k = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), k);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || k == 0) return std::nullopt;
    const std::uint32_t last = std::max<std::uint32_t>(page_count, 1) - 1;
    return static_cast<std::uint16_t>(std::min(k - 1, last));
}

}  // namespace folvin::preview
