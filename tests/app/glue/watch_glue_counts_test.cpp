// The counts of opened folders as the watch reports items made in them and gone from them: they move by
// those items at once, as a count of the folders made now would give them, without counting the folders
// again (a folder of a million items would be walked whole for each burst); a count under way is taken
// once more when it ends, and a new folder that holds items has the folders above it counted again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "app/glue/drain.h"
#include "app/glue/flush.h"
#include "app/ui_fixture.h"
#include "files/folder_stats.h"
#include "files/folder_watch.h"
#include "files/listing.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The count of a folder made now, complete.
files::FolderStats walked(const fs::path& folder) {
    files::FolderStats s = files::walk_dir_stats(folder, files::CancelFlag{}, {});
    s.complete = true;
    return s;
}

// top/box holds a.txt, b.txt, sub/ (one file) and old/ (two files); the tab shows the folder above top,
// with top and box opened and every folder row counted.
struct Counted {
    TempDir dir;
    std::unique_ptr<UiFixture> f;
    app::Instant now{std::chrono::seconds(1000)};
    std::optional<app::Instant> last, deadline;
    fs::path top = dir.path / "top", box = dir.path / "top" / "box";

    Counted() {
        dir.write("top/box/a.txt", "aaa");
        dir.write("top/box/b.txt", "bbbb");
        dir.write("top/box/sub/s.txt", "sssss");
        dir.write("top/box/old/o1.txt", "oooooo");
        dir.write("top/box/old/o2.txt", "o");
        dir.write("top/t.txt", "tt");
        f = std::make_unique<UiFixture>(std::vector<files::FileEntry>{}, dir.path.string());
        panes::Tab& t = tab();
        t.reload(f->shaper);
        for (const fs::path& folder : {top, box}) {
            auto rows = files::list_location(folder);
            t.expanded.insert(panes::path_key(folder));
            t.ingest_children_chunk(folder, std::move(*rows), true);
        }
        t.refresh(f->shaper);
        for (const fs::path& folder : {top, box, box / "sub", box / "old"}) count(folder, walked(folder));
    }
    panes::Tab& tab() { return f->tab(); }
    const files::FileEntry& row(const fs::path& p) {
        const panes::Tab& t = tab();
        for (const files::FileEntry& e : t.entries)
            if (files::path_bytes(e) == p.native()) return e;
        ADD_FAILURE() << "no row " << p;
        return t.entries.front();
    }
    void count(const fs::path& folder, const files::FolderStats& s) { tab().apply_dir_stat(f->shaper, folder, std::nullopt, s); }
    // What the watch of box reports for these items: their rows read now, the names that went.
    void report(const std::set<std::string>& names) {
        files::ItemRows read = files::read_item_rows(box, names, false, true);
        files::FolderWatchMessage m;
        m.path = box;
        m.generation = tab().generation;
        m.rows = std::move(read.rows);
        m.gone = std::move(read.gone);
        f->ui->dir_watch_chan.sender().send(std::move(m));
        app::drain_channels(*f->ui, f->shaper);
    }
    // Counts that come back from the pool are taken, as the loop takes them, until `done` holds.
    bool counts_until(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            if (auto u = f->ui->dir_stats_chan.rx.recv_for(50ms)) f->ui->parked_dir_stats.push_back(std::move(*u));
            app::drain_channels(*f->ui, f->shaper);
            now += 1s;
            app::flush_ui(*f->ui, app::FlushTiming{last, deadline, [this] { return now; }}, now, f->shaper);
        }
        return true;
    }
    bool counted_as_now(const fs::path& folder) {
        const files::FileEntry& e = row(folder);
        return e.stats && *e.stats == walked(folder);
    }
};

// Files made and removed, a folder removed with what it held, an empty folder made, links made: the
// counts of box and of top are at once what counting them now gives, and nothing is counted again.
TEST(WatchGlueCounts, ItemsThatCameAndWentMoveTheCountsOfTheFoldersAboveThem) {
    struct Case {
        const char* what;
        std::function<void(Counted&)> change;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"files made",
         [](Counted& c) {
             c.dir.write("top/box/new.txt", "1234567");
             c.dir.write("top/box/n2.txt", "");
         },
         {"new.txt", "n2.txt"}},
        {"a file removed", [](Counted& c) { fs::remove(c.box / "b.txt"); }, {"b.txt"}},
        {"a file rewritten and another removed",
         [](Counted& c) {
             c.dir.write("top/box/a.txt", "a longer text");
             fs::remove(c.box / "b.txt");
         },
         {"a.txt", "b.txt"}},
        {"a counted folder removed", [](Counted& c) { fs::remove_all(c.box / "old"); }, {"old"}},
        {"an empty folder made", [](Counted& c) { fs::create_directory(c.box / "empty"); }, {"empty"}},
        {"links made (never counted) and a file replaced by a link",
         [](Counted& c) {
             fs::create_symlink(c.box / "a.txt", c.box / "to-a");
             fs::create_directory_symlink(c.box / "sub", c.box / "to-sub");
             fs::remove(c.box / "b.txt");
             fs::create_symlink(c.box / "a.txt", c.box / "b.txt");
         },
         {"to-a", "to-sub", "b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Counted counted;
        c.change(counted);
        counted.report(c.names);
        for (const fs::path& folder : {counted.box, counted.top}) {
            SCOPED_TRACE(folder.filename().string());
            const files::FileEntry& e = counted.row(folder);
            ASSERT_TRUE(e.stats);
            EXPECT_TRUE(e.stats->complete) << "counted again";
            EXPECT_EQ(*e.stats, walked(folder));
            EXPECT_EQ(e.size, walked(folder).bytes);
        }
        // The new folder's own count comes back empty: nothing above it is counted again.
        if (fs::exists(counted.box / "empty")) {
            ASSERT_TRUE(counted.counts_until([&] { return counted.row(counted.box / "empty").stats->complete; }));
            EXPECT_TRUE(counted.row(counted.box).stats->complete);
            EXPECT_TRUE(counted.counted_as_now(counted.box));
        }
    }
}

// A folder made with items in it: box and top take it as one folder at once, and once its own count
// finds its items they are counted again, to what counting them now gives.
TEST(WatchGlueCounts, ANewFolderThatHoldsItemsHasTheFoldersAboveItCountedAgain) {
    Counted c;
    c.dir.write("top/box/full/f.txt", "ffffffff");
    c.report({"full"});
    EXPECT_EQ(c.row(c.box).stats->folders, walked(c.box).folders);
    EXPECT_TRUE(c.counts_until([&] { return c.counted_as_now(c.box) && c.counted_as_now(c.top) && c.counted_as_now(c.box / "full"); }))
        << "box " << c.row(c.box).stats->files << " files";
}

// A count of box under way when items come: it is not begun again at each report, but taken once more
// when it ends, so that box ends counted as it is.
TEST(WatchGlueCounts, ACountUnderWayWhenItemsComeIsTakenOnceMoreWhenItEnds) {
    Counted c;
    const files::FolderStats before = walked(c.box);
    files::FolderStats under_way = before;
    under_way.complete = false;
    c.count(c.box, under_way);
    for (int k = 0; k < 3; ++k) {
        const std::string name = "burst-" + std::to_string(k) + ".txt";
        c.dir.write("top/box/" + name, "xx");
        c.report({name});
        EXPECT_EQ(*c.row(c.box).stats, under_way) << "begun again at report " << k;
    }
    EXPECT_TRUE(c.tab().counts_behind.contains(panes::path_key(c.box)));
    // The count under way ends with what it read before the items came; another is begun then.
    files::DirStatsUpdate ended{c.tab().generation, c.box, before, std::nullopt};
    c.f->ui->dir_stats_chan.sender().send(std::move(ended));
    EXPECT_TRUE(c.counts_until([&] { return c.counted_as_now(c.box); }));
    EXPECT_FALSE(c.tab().counts_behind.contains(panes::path_key(c.box)));
    EXPECT_FALSE(c.f->ui->dir_stats_cache.contains(panes::path_key(c.box)) &&
                 c.f->ui->dir_stats_cache.at(panes::path_key(c.box)).stats == before)
        << "the count that missed the items is not cached";
}

}  // namespace
}  // namespace folvin::test
