// A Tab's gallery position and preview state: which path its view previews, the preview's zoom,
// pan and rotation with their per-file memory, the PDF page, and where the view places the preview.
#include <algorithm>
#include <cmath>

#include "panes/tab.h"
#include "settings/settings_values.h"

namespace folvin::panes {

namespace {

constexpr float kZoomStep = 1.25f;
constexpr float kZoomMax = 8.0f;

float round_half_away(float v) { return std::isnan(v) ? 0.0f : std::round(v); }

}  // namespace

// Steps from the rounded target rather than from the position shown, so quick repeated steps add
// up while the view is still moving. A target of 2.4 stepped by 1 becomes 3; 2.5 becomes 4.
void Tab::gallery_step(std::int32_t delta) {
    // Without rows, size() - 1 would wrap to a huge last index.
    if (rows.empty()) return;
    const float last = static_cast<float>(rows.size() - 1);
    gallery_target = std::clamp(round_half_away(gallery_target) + static_cast<float>(delta), 0.0f, last);
}

void Tab::set_gallery_position(float position) {
    if (rows.empty()) return;
    const float last = static_cast<float>(rows.size() - 1);
    // The fraction is kept here, unlike in gallery_step. NaN is caught first because std::clamp
    // would hand it back.
    gallery_target = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, last);
}

std::optional<std::filesystem::path> Tab::column_preview_path() const {
    const std::optional<std::uint32_t> e = column_preview_entry();
    if (!e) return std::nullopt;
    return std::filesystem::path(files::path_bytes(entries[*e]));
}

// The pointer leads into entries, so it must not be held across a change of that list.
const files::FileEntry* Tab::preview_target_entry() const {
    switch (view_mode) {
        case ViewMode::details:
        case ViewMode::icon_grid: {
            if (detail_hidden) return nullptr;
            const std::optional<std::size_t> i = focused_entry_index();
            return i ? &entries[*i] : nullptr;
        }
        case ViewMode::gallery: {
            if (rows.empty()) return nullptr;
            // Follows the shown position, not the target, so the preview changes as the view
            // passes the midpoint between two items. The result is held to the rows on both sides:
            // 2.6 with three rows rounds to 3 and gives index 2.
            const float r = std::isnan(gallery_shown) ? 0.0f : std::max(0.0f, std::round(gallery_shown));
            const std::size_t i = std::min(static_cast<std::size_t>(r), rows.size() - 1);
            return &entries[rows[i].entry];
        }
        case ViewMode::column_view: {
            const std::optional<std::uint32_t> e = column_preview_entry();
            return e ? &entries[*e] : nullptr;
        }
    }
    return nullptr;
}

std::optional<std::filesystem::path> Tab::preview_target() const {
    const files::FileEntry* e = preview_target_entry();
    if (!e) return std::nullopt;
    return std::filesystem::path(files::path_bytes(*e));
}

void Tab::remember_preview_zoom() {
    // Without a target the new zoom still applies, but nothing is remembered.
    if (auto target = preview_target()) preview_zoom_memory[path_key(*target)] = preview_zoom;
}

void Tab::zoom_in_preview() {
    // From 1, nine steps reach about 7.45 and the tenth stops at 8. Zooming out from there gives
    // 6.4, so the steps do not retrace themselves after the cap.
    preview_zoom = std::min(preview_zoom * kZoomStep, kZoomMax);
    remember_preview_zoom();
}

void Tab::zoom_out_preview() {
    preview_zoom = std::max(preview_zoom / kZoomStep, 1.0f);
    // At the lowest zoom the pan returns to zero; the margin accepts a value that rounding left
    // just above 1.
    if (preview_zoom <= 1.001f) preview_pan[0] = preview_pan[1] = 0;
    remember_preview_zoom();
}

std::uint32_t Tab::target_rotation() const {
    const std::optional<std::filesystem::path> target = preview_target();
    if (!target) return 0;
    const auto it = preview_rotation_memory.find(path_key(*target));
    return it == preview_rotation_memory.end() ? 0 : it->second % 4;
}

// Changes only the remembered goal and leaves preview_rotation, the angle shown, as it is. The
// remainder keeps its sign in C++, hence the added 4: five turns left from 0 is -1 + 4 = 3.
void Tab::rotate_preview(std::int32_t quarter_turns) {
    const std::optional<std::filesystem::path> target = preview_target();
    if (!target) return;
    auto [it, fresh] = preview_rotation_memory.try_emplace(path_key(*target), 0u);
    // Quarter turns modulo 4: turning left from upright is three turns right, never a wrapped count.
    const std::int32_t turns = (static_cast<std::int32_t>(it->second % 4) + quarter_turns % 4 + 4) % 4;
    it->second = static_cast<std::uint32_t>(turns);
}

// Moves shown by the share `factor` of the remaining way, in quarter turns. From 0 to goal 3 the
// difference 3 becomes -1, and a factor of 0.5 gives -0.5, returned as 3.5. A half turn always
// runs upwards, and a difference under 0.001 ends exactly on the goal.
float ease_rotation(float shown, std::uint32_t goal, float factor) {
    const float g = static_cast<float>(goal % 4);
    // The nearer way round (a quarter turn left from 0 goes to 3 through -1, not through 2 and 1).
    float delta = std::fmod(g - shown, 4.0f);
    if (delta > 2.0f) delta -= 4.0f;
    if (delta <= -2.0f) delta += 4.0f;
    if (std::fabs(delta) < 0.001f) return g;
    float next = std::fmod(shown + delta * factor, 4.0f);
    if (next < 0) next += 4.0f;
    return next;
}

void Tab::restore_preview_view() {
    preview_pan[0] = preview_pan[1] = 0;
    preview_zoom = 1;
    if (auto target = preview_target()) {
        const auto it = preview_zoom_memory.find(path_key(*target));
        if (it != preview_zoom_memory.end()) preview_zoom = it->second;
    }
    // Set straight to the goal, so a newly shown file does not turn in from the previous one's
    // angle.
    preview_rotation = static_cast<float>(target_rotation());
}

std::uint32_t Tab::set_pdf_page(std::int32_t page, std::uint32_t count) {
    // Worked out in 64 bits because count may exceed what page's type holds. Pages count from 0:
    // of 10 pages, 12 becomes 9 and -3 becomes 0, and an empty document gives 0.
    const std::int64_t last = count == 0 ? 0 : static_cast<std::int64_t>(count) - 1;
    const auto p = static_cast<std::uint32_t>(std::clamp<std::int64_t>(page, 0, last));
    if (pdf_page != p) pdf_page = p;
    return p;
}

}  // namespace folvin::panes
