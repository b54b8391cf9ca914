// The icon theme off the UI thread: the user's theme name, building the theme index of the
// installed theme against a bare listing of the same folders (the floor any index pays), looking up
// and decoding icons, and the loader thread from the first request to the last icon.
// Plain main; prints milliseconds of wall time (medians) and ratios.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/icon_theme.h"
#include "render/icons.h"
#include "bench_stats.h"

namespace {

using folvin::bench::Clock;
using folvin::bench::median_ms;
using folvin::bench::ms_since;
namespace fs = std::filesystem;

// The floor: list every folder the index lists, keeping nothing.
std::size_t bare_listing(const folvin::platform::IconTheme& theme) {
    std::size_t n = 0;
    for (const auto& entry : theme.chain) {
        for (const auto& dir : entry.dirs) {
            for (const auto& base : theme.base.theme_dirs) {
                DIR* d = ::opendir((base / entry.name / dir.subdir).c_str());
                if (!d) continue;
                while (::readdir(d)) ++n;
                ::closedir(d);
            }
        }
    }
    return n;
}

const std::vector<std::vector<std::string>> kNames = {
    {"folder"}, {"text-x-generic"}, {"application-pdf", "x-office-document", "text-x-generic"},
    {"image-png", "image-x-generic"}, {"image-jpeg", "image-x-generic"}, {"text-x-csrc", "text-x-generic"},
    {"application-x-executable"}, {"audio-x-generic"}, {"video-x-generic"}, {"package-x-generic"},
    {"drive-harddisk"}, {"drive-removable-media"}, {"folder-remote"}, {"user-home"}, {"user-desktop"},
    {"folder-documents"}, {"folder-download"}, {"folder-music"}, {"folder-pictures"}, {"text-html"},
};

}  // namespace

int main() {
    auto t0 = Clock::now();
    const std::string name = folvin::platform::user_icon_theme_name();
    const double name_first = ms_since(t0);
    const double name_again = median_ms(5, [] { (void)folvin::platform::user_icon_theme_name(); });
    std::printf("user_icon_theme_name: \"%s\", first call %.2f ms wall, later calls %.2f ms wall\n", name.c_str(), name_first,
                name_again);

    const auto dirs = folvin::platform::icon_base_dirs();
    folvin::platform::IconTheme theme;
    const double build = median_ms(9, [&] { theme = folvin::platform::load_icon_theme(name, dirs); });
    std::size_t files = 0;
    const double floor = median_ms(9, [&] { files = bare_listing(theme); });
    std::size_t names = 0;
    for (const auto& e : theme.chain) names += e.icons.size();
    std::printf("theme index: %zu themes, %zu icon names, %zu directory entries\n", theme.chain.size(), names, files);
    std::printf("  build %.2f ms wall, bare listing of the same folders %.2f ms wall, ratio %.2f\n", build, floor,
                floor > 0 ? build / floor : 0.0);

    for (int size : {16, 32}) {
        int found = 0, decoded = 0;
        const double lookup = median_ms(9, [&] {
            found = 0;
            for (const auto& n : kNames) found += theme.find(n, size).has_value();
        });
        const double load = median_ms(5, [&] {
            decoded = 0;
            for (const auto& n : kNames) {
                if (auto f = theme.find(n, size)) decoded += folvin::platform::load_icon_file(*f, size).has_value();
            }
        });
        std::printf("  %zu keys at %d px: lookup %.3f ms wall (%d found), lookup + decode %.2f ms wall (%d decoded)\n",
                    kNames.size(), size, lookup, found, load, decoded);
    }

    // The loader thread as the frame sees it: from the first request to the last answer.
    t0 = Clock::now();
    folvin::render::IconLoader loader(folvin::render::user_icon_theme_source(), [] {});
    std::uint64_t ticket = 1;
    for (const auto& n : kNames) loader.request({ticket++, [n] { return n; }, 16});
    const double requested = ms_since(t0);
    loader.wait_idle(std::chrono::seconds(30));
    const double all = ms_since(t0);
    std::size_t images = 0;
    for (auto& r : loader.take_results()) images += r.image.has_value();
    std::printf("loader: %zu requests queued in %.3f ms wall (UI thread), all answered after %.1f ms wall, %zu images\n",
                kNames.size(), requested, all, images);
    return 0;
}
