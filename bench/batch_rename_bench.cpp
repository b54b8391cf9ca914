// The batch-rename preview of 2,000 files, as one key typed into the pattern recomputes it: a chain
// in which every row's new name is the next row's file and the last row's is taken by a file that is
// not renamed (so every row ends in conflict, each only once the one after it has), against the
// floor of a plain rename of 2,000 files (every new name free). Both shape the 2,000 proposals;
// the chain's extra work is finding which names are free. Printed: the median wall time per key of
// each, and the ratio of pairs of runs taken alternately.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bench_stats.h"
#include "menus/batch_rename.h"
#include "render/text.h"

namespace {

namespace fs = std::filesystem;
using namespace folvin;

constexpr int kFiles = 2000;

std::string file_name(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "photo %04d.jpg", i);
    return b;
}

struct Folder {
    fs::path path;
    Folder() {
        path = fs::temp_directory_path() / ("folvin-batch-rename-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
        for (int i = 0; i < kFiles; ++i) std::ofstream(path / file_name(i)) << i;
        std::ofstream(path / "kept.jpg") << "kept";  // taken by no row
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A dialog over every file, its pattern `pattern` (typed by the key) and its rows' hand-typed names.
menus::BatchRenameDialog dialog(const Folder& f, const ui::TextShaper& shaper, bool chain) {
    std::vector<std::pair<std::string, fs::path>> targets;
    for (int i = 0; i < kFiles; ++i) targets.emplace_back(file_name(i), f.path / file_name(i));
    auto d = menus::make_batch_rename_dialog(targets, std::nullopt, 1, 1, shaper);
    if (!d) std::abort();
    if (chain) {
        for (int i = 0; i < kFiles; ++i)
            d->rows[static_cast<std::size_t>(i)].manual_name = i + 1 < kFiles ? file_name(i + 1) : std::string("kept.jpg");
        d->pattern_field.insert("jpg", shaper);
    } else {
        d->pattern_field.insert("jpg$", shaper);
        d->replacement_field.insert("jpeg", shaper);
    }
    return std::move(*d);
}

}  // namespace

int main() {
    render::FontSystem fonts;
    const ui::TextShaper shaper(fonts);
    Folder folder;
    menus::BatchRenameDialog chain = dialog(folder, shaper, true);
    menus::BatchRenameDialog plain = dialog(folder, shaper, false);

    menus::update_batch_rename_preview(chain, shaper);
    menus::update_batch_rename_preview(plain, shaper);
    if (chain.conflicts != kFiles || plain.to_rename != kFiles || plain.conflicts != 0) {
        std::printf("unexpected preview: chain %llu conflicts, plain %llu to rename\n",
                    static_cast<unsigned long long>(chain.conflicts), static_cast<unsigned long long>(plain.to_rename));
        return 1;
    }

    std::printf("%s\n", bench::machine_load().c_str());
    bench::PairedRatios pairs;
    for (int run = 0; run < 9; ++run) {
        const double floor = bench::median_ms(3, [&] { menus::update_batch_rename_preview(plain, shaper); });
        const double figure = bench::median_ms(3, [&] { menus::update_batch_rename_preview(chain, shaper); });
        pairs.add(floor, figure);
    }
    std::printf("preview of 2,000 rows per key, wall time: plain rename (floor) %.1f ms, chain of conflicts %.1f ms "
                "(goal <= 50 ms)\n",
                bench::median(pairs.floor_ms), bench::median(pairs.figure_ms));
    pairs.print("chain of conflicts / plain rename", "chain");
    return 0;
}
