// Opening the Appearance page's font picker over every font family of this machine: the family
// list from the font database (the honest floor: the picker cannot know the names without it),
// then the picker's own work (sort, de-duplicate, select the configured family, shape the rows in
// view), against shaping a label for every family up front.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "palette/actions.h"
#include "palette/appearance.h"
#include "palette/geometry.h"
#include "palette/palette.h"
#include "render/text.h"
#include "bench_stats.h"

namespace {

using folvin::bench::median_ms;

}  // namespace

int main() {
    using namespace folvin;
    render::FontSystem fonts;
    const ui::TextShaper shaper(fonts);
    std::vector<std::string> families;
    const double list_ms = median_ms(5, [&] { families = fonts.families(); });
    palette::Palette p = palette::Palette::make(shaper);
    p.open(shaper);
    const palette::PaletteEnv env{shaper, 1280, 800, 0, {}};
    p.appearance_page = palette::build_appearance_page(shaper);
    const std::size_t shown = palette::font_picker_visible_rows(p, env.width, env.height);
    auto measure = [&](const char* what, const std::vector<std::string>& names, double floor_ms) {
        const double open_ms = median_ms(5, [&] {
            palette::open_font_picker(p, names, shaper);
            palette::palette_frame_step(p, env, 0.016f);
        });
        const double all_ms = median_ms(3, [&] {
            std::vector<render::TextLabel> labels;
            labels.reserve(names.size());
            for (const std::string& f : names) labels.push_back(shaper(f));
            benchmark::DoNotOptimize(labels.data());
        });
        std::printf("%s: %zu families, %zu rows in view (median wall times)\n", what, names.size(), shown);
        if (floor_ms >= 0) {
            std::printf("  family list from the font database (floor): %8.3f ms\n", floor_ms);
            std::printf("  picker open + first frame:                  %8.3f ms  (list + open = %.2fx the floor)\n",
                        open_ms, (floor_ms + open_ms) / std::max(floor_ms, 1e-6));
        } else {
            std::printf("  picker open + first frame:                  %8.3f ms\n", open_ms);
        }
        std::printf("  shaping every family up front instead:      %8.3f ms  (%.1fx the picker)\n", all_ms,
                    all_ms / std::max(open_ms, 1e-6));
    };
    measure("every font of this machine", families, list_ms);
    // A machine with thousands of fonts: this machine's names, each under many localised spellings.
    std::vector<std::string> many;
    for (int i = 0; many.size() < 5000; ++i) {
        for (const std::string& f : families) many.push_back(f + " " + std::to_string(i));
    }
    measure("a large font set (synthetic)", many, -1);
    return 0;
}
