// The matcher's positions drawn as highlights: a name shaped with the system fonts, matched with
// the fuzzy matcher, drawn highlighted; exactly the glyphs of the matched characters take the
// highlight colour, for ASCII, CJK and accented names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/fuzzy.h"
#include "render/text.h"

namespace folvin::test {
namespace {

const render::TextMetrics kMetrics{14.0f, 1.0f};
const render::Color kPlain{1, 1, 1, 1};
const render::Color kHighlight{1, 0, 0, 1};

render::FontSystem& fonts() {
    static render::FontSystem f;
    return f;
}

bool highlighted(const render::GlyphItem& g) { return g.color[1] == 0.0f; }

TEST(MatchHighlight, MatchedCharactersAndOnlyThoseAreHighlighted) {
    struct Case {
        std::string query, name;
        std::string expected;  // the highlighted characters, in order
    };
    const Case cases[] = {
        {"test", "report test.txt", "test"},
        {"test", "文件夹test", "test"},
        {"件夹", "文件夹test", "件夹"},
        {"wj", "文件 wj.txt", "wj"},
        {"cafe", "Le Café.txt", "Café"},
        {"pho", "Phở bò.txt", "Phở"},
        {"né", "Renée.txt", "né"},
        {"uber", "Überweisung", "Über"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + " / " + c.name);
        files::FuzzyMatcher matcher(c.query);
        render::MatchSet matches;
        matches.highlight = kHighlight;
        ASSERT_TRUE(matcher.score_with_positions(c.name, matches.positions).has_value());

        const render::TextLabel label = render::shape_label_with(fonts(), c.name, 4096, kMetrics);
        std::vector<render::GlyphItem> out;
        render::draw_label_highlighted(out, label, 0, 20, kPlain, matches, 14);
        ASSERT_EQ(out.size(), label.glyphs.size());
        // A character may be drawn with several glyphs (a base letter and its marks); each
        // character's text is taken once.
        std::string got;
        std::uint32_t last_start = UINT32_MAX;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (!highlighted(out[i])) continue;
            const auto& g = label.glyphs[i];
            if (g.cluster_start == last_start) continue;
            last_start = g.cluster_start;
            got += c.name.substr(g.cluster_start, g.cluster_end - g.cluster_start);
        }
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
}  // namespace folvin::test
