#pragma once
// How the UI shapes the labels it builds itself (text fields, toasts, tooltips, menu items): by
// default the text engine's `shape_label` with the unbounded width 4096. Tests pass a table of
// their own, so geometry can be checked with exact glyph positions.
#include <functional>
#include <string_view>
#include <utility>

#include "render/text.h"

namespace folvin::ui {

struct TextShaper {
    std::function<render::TextLabel(std::string_view text)> shape;

    TextShaper() = default;
    explicit TextShaper(std::function<render::TextLabel(std::string_view)> f) : shape(std::move(f)) {}
    // Implicit on purpose: every edit and label build takes the font system directly.
    TextShaper(render::FontSystem& fonts)
        : shape([&fonts](std::string_view s) { return render::shape_label(fonts, s, 4096.0f); }) {}

    render::TextLabel operator()(std::string_view text) const {
        return shape ? shape(text) : render::TextLabel{};
    }
};

}  // namespace folvin::ui
