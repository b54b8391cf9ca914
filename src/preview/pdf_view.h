#pragma once
// The three ways a PDF preview lays its pages out (one page, a continuous scroll, two pages side by
// side), which pages a view asks to have rendered, and the paging of the page-number field.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "preview/preview_cache.h"

namespace folvin::preview {

enum class PdfViewMode : std::uint8_t { single = 0, continuous = 1, spread = 2 };

// What a PDF view reads of its tab.
struct PdfViewState {
    PdfViewMode mode = PdfViewMode::single;
    std::uint32_t page = 0;
    float scroll = 0;  // continuous mode, px
    float zoom = 1;
};

struct PdfScrollLayout {
    float page_width = 0, page_height = 0, gap = 8, total_height = 0, max_scroll = 0;
};

struct PdfSpreadLayout {
    float page_width = 0, page_height = 0, gap = 0, total_width = 0, total_height = 0, overflow_x = 0, overflow_y = 0;
};

PdfScrollLayout pdf_scroll_layout(float view_width, float view_height, std::uint32_t pages, float aspect, float zoom);
PdfSpreadLayout pdf_spread_layout(float view_width, float view_height, float aspect, float zoom);
// The page a continuous view counts as current at a scroll: the last whose top quarter has passed
// the view's top edge.
std::uint32_t pdf_page_at_offset(float page_height, float gap, float scroll, std::uint32_t pages);
// The pages [first, end) a continuous view shows.
std::pair<std::uint32_t, std::uint32_t> pdf_visible_pages(float page_height, float gap, float scroll,
                                                          float view_height, std::uint32_t pages);

// Where page `page` of a continuous view stands below the view's top at a scroll (negative above it).
float pdf_page_top(const PdfScrollLayout& layout, std::uint32_t page, float scroll);
// The scroll that brings page `page` to the view's top, or as near as the end of the document allows.
float pdf_page_scroll(const PdfScrollLayout& layout, std::uint32_t page);

// Adds the 2048-px request of one page unless it is negative, past a known count, or already asked.
void push_pdf_page_request(FrameRequests& requests, const std::filesystem::path& path, std::int64_t page,
                           std::optional<std::uint32_t> page_count, const FileStamp& stamp = {});
// The page requests of one PDF view of that size: around the current page, or the visible pages of a
// continuous view with one more on each side; `stamp` is the file's.
void request_pdf_pages(FrameRequests& requests, const PreviewCache& cache, const std::filesystem::path& path,
                       const PdfViewState& view, float view_width, float view_height, const FileStamp& stamp = {});

// The page the view shows as current (continuous: by its scroll).
std::uint32_t pdf_current_page(const PreviewCache& cache, const std::filesystem::path& path, const PdfViewState& view,
                               float view_width, float view_height);

// The text typed into the page-number field as a page index: the trimmed text as a decimal number k
// ≥ 1, page k − 1 clamped to the document; none for anything else.
std::optional<std::uint32_t> parse_pdf_page_text(std::string_view text, std::uint32_t page_count);

}  // namespace folvin::preview
