// A folder listed again while the watch reports changes of its items: whichever comes first, the
// listing or the changes, the rows end as the folder is, never undone by a listing that read the folder
// before the changes; and a listing replaced by a newer one is not taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/glue/drain.h"
#include "app/glue/flush.h"
#include "app/ui_fixture.h"
#include "files/folder_watch.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Watched {
    TempDir dir;
    std::unique_ptr<UiFixture> f;
    std::optional<app::Instant> last, deadline;
    app::Instant now{std::chrono::seconds(1000)};

    Watched() {
        dir.write("kept.txt", "k");
        dir.write("early.txt", "e");
        f = std::make_unique<UiFixture>(std::vector<files::FileEntry>{}, dir.path.string());
        f->tab().reload(f->shaper);
    }
    panes::Tab& tab() { return f->tab(); }
    bool has(const std::string& name) {
        const panes::Tab& t = tab();
        return std::any_of(t.entries.begin(), t.entries.end(), [&](const files::FileEntry& e) { return e.name == name; });
    }
    void send(files::FolderWatchMessage m) {
        f->ui->dir_watch_chan.sender().send(std::move(m));
        app::drain_channels(*f->ui, f->shaper);
    }
    // What the watch reports for these items: their rows read now, the names that went.
    void report_items(const std::set<std::string>& names) {
        files::ItemRows read = files::read_item_rows(dir.path, names, false, true);
        files::FolderWatchMessage m;
        m.path = dir.path;
        m.generation = tab().generation;
        m.rows = std::move(read.rows);
        m.gone = std::move(read.gone);
        send(std::move(m));
    }
    // The watch asks for the folder to be listed again: the listing, read on the pool now, as it came.
    files::ChildListing relist() {
        files::FolderWatchMessage m;
        m.path = dir.path;
        m.generation = tab().generation;
        m.relist = true;
        send(std::move(m));
        auto listed = f->ui->children_chan.rx.recv_for(10s);
        EXPECT_TRUE(listed) << "listed again on the pool";
        return listed ? std::move(*listed) : files::ChildListing{};
    }
    void land(files::ChildListing listing) {
        f->ui->parked_children.push_back(std::move(listing));
        now += 1s;
        app::flush_ui(*f->ui, app::FlushTiming{last, deadline, [this] { return now; }}, now, f->shaper);
    }
};

enum class Change { made, removed };
enum class Order { changes_first, listing_first };

// The folder is listed again; then one file is made (or removed) and reported. The listing read the
// folder before that change; it lands before or after the report.
TEST(WatchGlue, AListingNeverUndoesChangesReportedAfterItReadTheFolder) {
    for (const Change change : {Change::made, Change::removed}) {
        for (const Order order : {Order::changes_first, Order::listing_first}) {
            SCOPED_TRACE(std::string(change == Change::made ? "made" : "removed") +
                         (order == Order::changes_first ? ", reported before the listing lands"
                                                        : ", reported after the listing landed"));
            Watched w;
            ASSERT_TRUE(w.has("early.txt"));
            files::ChildListing listing = w.relist();
            if (change == Change::made)
                w.dir.write("late.txt", "l");
            else
                fs::remove(w.dir.path / "early.txt");
            const std::string name = change == Change::made ? "late.txt" : "early.txt";
            if (order == Order::changes_first) {
                w.report_items({name});
                w.land(std::move(listing));
            } else {
                w.land(std::move(listing));
                w.report_items({name});
            }
            EXPECT_EQ(w.has(name), change == Change::made);
            EXPECT_TRUE(w.has("kept.txt"));
            EXPECT_TRUE(w.tab().held_changes.empty());
            EXPECT_TRUE(w.tab().pending_relists.empty());
        }
    }
}

// A listing asked again (events were lost) replaces the one under way: the first, when it comes after
// all, is not taken, and the changes held for it are older than the second, which shows them.
TEST(WatchGlue, AListingReplacedByANewerOneIsNotTaken) {
    Watched w;
    files::ChildListing first = w.relist();
    w.dir.write("late.txt", "l");
    w.report_items({"late.txt"});
    EXPECT_FALSE(w.has("late.txt")) << "held while the folder is listed again";
    fs::remove(w.dir.path / "late.txt");
    files::ChildListing second = w.relist();  // the removal's event was lost
    EXPECT_TRUE(w.tab().held_changes.empty()) << "the second listing reads the folder after them";
    w.dir.write("later.txt", "l");
    w.land(std::move(first));
    EXPECT_FALSE(w.has("later.txt"));
    EXPECT_EQ(w.tab().pending_relists.size(), 1u) << "still waiting for the second";
    w.report_items({"later.txt"});
    w.land(std::move(second));
    EXPECT_FALSE(w.has("late.txt"));
    EXPECT_TRUE(w.has("later.txt"));
    EXPECT_TRUE(w.tab().pending_relists.empty());
}

}  // namespace
}  // namespace folvin::test
