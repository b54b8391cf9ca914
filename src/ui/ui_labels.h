#pragma once
// The fixed labels the whole interface shares: glyph marks, the ten digits drawn number by number,
// the view names and the PDF prompts. Shaped once; the language-dependent groups again after a change
// of language or font (rebuild_view_labels).
#include <array>

#include "render/text.h"
#include "ui/text_shaper.h"

namespace folvin::ui {

struct UiLabels {
    // Same in both languages.
    render::TextLabel ellipsis;     // "…"
    render::TextLabel arrow_up;     // "↑"
    render::TextLabel arrow_down;   // "↓"
    render::TextLabel check;        // "✓"
    render::TextLabel chevron_right;  // "▸"
    render::TextLabel chevron_down;   // "▾"
    render::TextLabel search;       // "⌕"
    render::TextLabel menu;         // "≡"
    render::TextLabel download;     // "⇣"
    render::TextLabel close;        // "×"
    render::TextLabel plus;         // "+"
    render::TextLabel arrow_left;   // "←"
    render::TextLabel arrow_right;  // "→"
    std::array<render::TextLabel, 10> digits;
    render::TextLabel slash;        // "/"
    // In the current language.
    render::TextLabel name_header;  // "名称" / "Name"
    std::array<render::TextLabel, 7> view_names;
    std::array<render::TextLabel, 3> pdf_prompts;

    // Shapes every group.
    static UiLabels build(const TextShaper& shaper);
};

// The texts of the language-dependent groups in the current language.
std::array<std::string_view, 7> view_name_texts();
std::array<std::string_view, 3> pdf_prompt_texts();

// Rebuilds the language-dependent groups in the current language.
void rebuild_view_labels(UiLabels& labels, const TextShaper& shaper);

}  // namespace folvin::ui
