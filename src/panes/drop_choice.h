#pragma once
// The popup that asks what to do with files dropped from a drag inside the window: "Copy here",
// "Move here" or "Cancel". It opens at the pointer, keeps 4 px inside the window, fades in, and
// closes on any press or key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "files/picked_items.h"
#include "render/text.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"
#include "ui/text_shaper.h"

namespace folvin::panes {

inline constexpr std::size_t kDropChoiceCopy = 0;
inline constexpr std::size_t kDropChoiceMove = 1;
inline constexpr std::size_t kDropChoiceCancel = 2;
inline constexpr float kDropChoiceWidth = 184.0f;

// The three row labels in the current language.
std::array<render::TextLabel, 3> build_drop_choice_labels(const ui::TextShaper& shaper);

// Whether a point lies on none of the popup's rows, and the row under it otherwise.
struct DropChoiceHit {
    bool outside = true;
    std::size_t row = 0;
    bool operator==(const DropChoiceHit&) const = default;
};

struct DropChoiceMenu {
    std::array<render::TextLabel, 3> labels;
    float anchor_x = 0, anchor_y = 0;  // the pointer at the drop
    std::optional<std::size_t> hovered_row;
    float fade = 0;  // 0 .. 1, eased toward 1 while open
    bool open = false;

    void relabel(const ui::TextShaper& shaper) { labels = build_drop_choice_labels(shaper); }
    // Opens at (x, y) with no row hovered and no fade yet.
    void open_at(float x, float y);
    // Closed, faded out, nothing hovered.
    void close();
    // The panel in a window of w × h.
    ui::Rect rect(float w, float h) const;
    DropChoiceHit is_outside(float x, float y, float w, float h) const;
};

// The files a drop would copy or move while the popup asks.
struct PendingDrop {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> paths;
    std::vector<files::PickedItem> items;  // the same items as they were picked (none: the paths as they are)
};

// Draws the open popup onto the layer under a clip of its own; nothing while it is closed or its fade
// is at most 0.001.
void draw_drop_choice_menu(ui::FrameBuilder& b, std::size_t layer, const DropChoiceMenu& menu, float w, float h,
                           const settings::ThemeColors& theme, std::uint16_t font_px);

}  // namespace folvin::panes
