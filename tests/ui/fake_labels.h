#pragma once
// Labels and theme colours with known values for the ui tests: every character is `advance` px wide, glyph ids
// count up from 1, font id 7. Lets drawing and layout be checked without depending on the fonts
// installed.
#include <string>
#include <string_view>

#include <cmath>

#include "render/text.h"
#include "settings/theme.h"
#include "ui/text_shaper.h"
#include "base/utf8.h"

namespace folvin::test {

inline render::TextLabel fake_label(std::string_view s, float advance = 8.0f) {
    render::TextLabel label;
    label.text = std::string(s);
    float x = 0;
    uint32_t id = 1;
    for (std::size_t i = 0; i < s.size(); i = base::next_char_boundary(s, i)) {
        render::LabelGlyph g;
        g.font = 7;
        g.glyph = id++;
        g.x = x;
        g.advance = advance;
        g.cluster_start = static_cast<uint32_t>(i);
        g.cluster_end = static_cast<uint32_t>(base::next_char_boundary(s, i));
        label.glyphs.push_back(g);
        x += advance;
    }
    label.width = x;
    return label;
}

// A shaper over fake_label that counts its calls and remembers the last text.
struct FakeShaper {
    int calls = 0;
    std::string last;
    float advance = 8.0f;

    ui::TextShaper table() {
        return ui::TextShaper{[this](std::string_view s) {
            ++calls;
            last = std::string(s);
            return fake_label(s, advance);
        }};
    }
};

// Entry i is red i, alpha 255: a drawn colour tells which entry it came from.
inline settings::ThemeColors numbered_theme() {
    settings::ThemeColors t;
    for (std::size_t i = 0; i < t.entries.size(); ++i) t.entries[i] = 0xff000000u | static_cast<uint32_t>(i);
    return t;
}
inline int entry_of(const float* color) { return static_cast<int>(std::lround(color[0] * 255)); }

}  // namespace folvin::test
