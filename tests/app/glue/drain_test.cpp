// The wake handler's drain: every channel in its order, stale search generations and folder-watch
// messages dropped, parked results left for the flush.
#include <gtest/gtest.h>

#include <set>

#include "app/glue/drain.h"
#include "app/glue/flush.h"
#include "app/glue/menu_glue.h"
#include "app/glue/result_slots.h"
#include "app/ui_fixture.h"
#include "files/folder_watch.h"
#include "files/open_file.h"
#include "files/undo.h"
#include "panes/path_keys.h"
#include "settings/settings_values.h"
#include "palette/documents.h"
#include "preview/texture_keys.h"
#include "setup/update_check.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

TEST(Drain, EveryChannelIsTakenIntoItsPlace) {
    UiFixture f({entry("/data", "sub", true)});
    app::UiState& ui = *f.ui;
    const std::uint64_t gen = f.tab().generation;
    ui.sidebar.search.generation = 7;
    ui.sidebar.search.active = true;
    ui.dir_stats_chan.sender().send({gen, "/data/sub", files::FolderStats{1, 1, 1, true}});
    ui.expanded_chan.sender().send({"bytes", 3});
    ui.children_chan.sender().send(files::ChildListing{"/data/sub", {entry("/data/sub", "x")}, gen});
    ui.search_chan.sender().send(files::SearchMessage{7, files::SearchHit{.path = "/data/hit", .name = "hit"}});
    ui.search_chan.sender().send(files::SearchMessage{6, files::SearchHit{.path = "/data/old", .name = "old"}});
    ui.preview.results.sender().send(preview::PreviewResult{.path = "/data/a.pdf",
                                                             .pixels = std::vector<std::uint8_t>(16),
                                                             .width = 2,
                                                             .height = 2,
                                                             .key = 11,
                                                             .page_count = 3});
    ui.preview.results.sender().send(preview::PreviewResult{.path = "/data/b.pdf", .key = 12, .needs_password = true});
    ui.preview.cache.pending = {11, 12};
    ui.preview.text_results.sender().send(preview::TextPreviewResult{.status = preview::TextStatus::complete, .key = 13});
    ui.folder_thumb_chan.sender().send(panes::FolderThumbMessage{"/data/sub", {"/data/sub/p.png"}});
    ui.folder_thumb_chan.sender().send(panes::FolderThumbMessage{"/data/empty", {}});

    app::DrainFlags flags = app::drain_channels(ui, f.shaper);
    EXPECT_EQ(ui.parked_dir_stats.size(), 1u);
    EXPECT_EQ(ui.parked_expanded.size(), 1u);
    EXPECT_EQ(ui.parked_children.size(), 1u);
    ASSERT_EQ(ui.sidebar.search.pending.size(), 1u);  // the hit of search 6 is dropped
    EXPECT_EQ(ui.sidebar.search.pending[0].name, "hit");
    EXPECT_TRUE(ui.sidebar.search.pending_changed);
    EXPECT_FALSE(ui.sidebar.search.ended);
    EXPECT_EQ(ui.preview.cache.pdf_page_counts.at(preview::preview_key("/data/a.pdf")), 3u);
    ASSERT_EQ(ui.preview.parked.size(), 1u);  // the password notice is no image
    EXPECT_EQ(ui.preview.parked[0].key, 11u);
    EXPECT_TRUE(ui.preview.cache.pdf_password_needed(preview::preview_key("/data/b.pdf")));
    EXPECT_EQ(ui.preview.cache.pending, (std::unordered_set<std::uint64_t>{11}));
    EXPECT_EQ(ui.preview.parked_text.size(), 1u);
    EXPECT_EQ(ui.folder_thumbs.at(std::string("/data/sub")).kind, panes::FolderThumbState::Kind::images);
    EXPECT_EQ(ui.folder_thumbs.at(std::string("/data/sub")).images.size(), 1u);
    EXPECT_EQ(ui.folder_thumbs.at(std::string("/data/empty")).kind, panes::FolderThumbState::Kind::none);
    EXPECT_TRUE(flags.previews);
    EXPECT_TRUE(flags.folder_thumbs);
    EXPECT_FALSE(flags.watch);
    // Nothing is applied yet: the flush does that.
    EXPECT_EQ(f.tab().entries.size(), 1u);
}

TEST(Drain, TheEndMarkerOfTheCurrentSearchSetsBothFlags) {
    UiFixture f;
    f.ui->sidebar.search.generation = 2;
    f.ui->sidebar.search.active = true;
    f.ui->search_chan.sender().send(files::SearchMessage{2, std::nullopt});
    app::drain_channels(*f.ui, f.shaper);
    EXPECT_TRUE(f.ui->sidebar.search.ended);
    EXPECT_TRUE(f.ui->sidebar.search.pending_changed);
    EXPECT_TRUE(f.ui->sidebar.search.pending.empty());
}

// What the folder watch sends when these items of the folder changed: their rows read now, or their
// names as gone.
files::FolderWatchMessage item_changes(const std::filesystem::path& folder, std::uint64_t generation,
                                       const std::set<std::string>& names) {
    files::ItemRows read = files::read_item_rows(folder, names, false, true);
    files::FolderWatchMessage m;
    m.path = folder;
    m.generation = generation;
    m.rows = std::move(read.rows);
    m.gone = std::move(read.gone);
    return m;
}

TEST(Drain, AFolderWatchMessageOfAnOldGenerationChangesNothing) {
    TempDir dir;
    dir.write("a.txt", "x");
    UiFixture f({}, dir.path.string());
    const std::uint64_t gen = f.tab().generation;
    f.ui->dir_watch_chan.sender().send(item_changes(dir.path, gen + 1, {"a.txt"}));
    EXPECT_FALSE(app::drain_channels(*f.ui, f.shaper).watch);
    EXPECT_EQ(f.tab().generation, gen);
    EXPECT_TRUE(f.tab().entries.empty());
    // The current generation takes the new item once, for two matching messages.
    f.ui->dir_watch_chan.sender().send(item_changes(dir.path, gen, {"a.txt"}));
    f.ui->dir_watch_chan.sender().send(item_changes(dir.path, gen, {"a.txt"}));
    EXPECT_TRUE(app::drain_channels(*f.ui, f.shaper).watch);
    EXPECT_EQ(f.tab().entries.size(), 1u);
    EXPECT_EQ(f.tab().rows.size(), 1u);
}

TEST(Drain, AWakeWithNothingRequestsNoRedraw) {
    UiFixture f;
    app::DrainFlags flags = app::drain_channels(*f.ui, f.shaper);
    EXPECT_FALSE(flags.any());
    EXPECT_FALSE(app::apply_integration_results(*f.ui, f.shaper));
    EXPECT_FALSE(app::apply_setup_results(*f.ui, f.shaper));
    EXPECT_FALSE(app::apply_op_feedback(*f.ui, f.shaper));
    EXPECT_TRUE(f.ui->toasts.empty());
}

TEST(Drain, SlotsBecomeToastsInTheOrderPosted) {
    UiFixture f;
    app::SETUP_RESULT_SLOT.fill([](auto& v) { v = {{false, 0}, {true, 2}}; });
    app::INTEGRATION_RESULTS.fill([](auto& v) { v = {{0, true, true}, {1, false, false}, {2, true, true}}; });
    files::push_op_feedback(files::OpFeedbackKind::copied, 3, 0);
    EXPECT_TRUE(app::apply_integration_results(*f.ui, f.shaper));
    EXPECT_TRUE(app::apply_setup_results(*f.ui, f.shaper));
    EXPECT_TRUE(app::apply_op_feedback(*f.ui, f.shaper));
    ASSERT_EQ(f.ui->toasts.size(), 4u);
    EXPECT_EQ(f.ui->toasts[0].kind, ui::ToastKind::failure);  // one "Install failed" for the failed integration
    EXPECT_EQ(f.ui->toasts[1].kind, ui::ToastKind::success);
    EXPECT_EQ(f.ui->toasts[2].kind, ui::ToastKind::failure);
    EXPECT_EQ(f.ui->toasts[3].kind, ui::ToastKind::success);
    // The slots are empty now.
    EXPECT_FALSE(app::apply_setup_results(*f.ui, f.shaper));
}

TEST(Drain, UpdateProgressUpdatesOneToastInPlaceAndFailureOffersTheDownload) {
    UiFixture f;
    app::UPDATE_PROGRESS_SLOT.fill([](auto& v) { v = app::UpdateDownloading{40}; });
    EXPECT_TRUE(app::apply_update_progress(*f.ui, f.shaper).arrived);
    app::UPDATE_PROGRESS_SLOT.fill([](auto& v) { v = app::UpdateVerifying{}; });
    app::apply_update_progress(*f.ui, f.shaper);
    ASSERT_EQ(f.ui->toasts.size(), 1u);
    EXPECT_TRUE(f.ui->toasts[0].progress);
    app::UPDATE_PROGRESS_SLOT.fill([](auto& v) { v = app::UpdateFailed{"disk full"}; });
    auto outcome = app::apply_update_progress(*f.ui, f.shaper);
    EXPECT_FALSE(outcome.restart);
    ASSERT_EQ(f.ui->toasts.size(), 1u);
    EXPECT_FALSE(f.ui->toasts[0].progress);
    EXPECT_EQ(f.ui->toasts[0].action_id, app::kActionDownload);
}

// The statistics of a folder row as the drain leaves them (the flush applies what jobs send later).
files::FolderStats stats_of(panes::Tab& tab, const std::string& name) {
    for (const auto& e : tab.entries)
        if (e.name == name && e.stats) return *e.stats;
    return {};
}

// After a file operation the folders above what it changed count again, in every pane and from their
// disk: neither the rows' own counts nor the cache keep the old ones.
TEST(Drain, AFileOperationCountsTheFoldersAboveWhatItChangedAgain) {
    TempDir dir;
    dir.write("box/one.txt", "1");
    dir.write("other/two.txt", "2");
    UiFixture f({}, dir.path.string());
    f.tab().reload(f.shaper);
    for (const char* n : {"box", "other"}) {
        panes::Tab& t = f.tab();
        const files::FolderStats old{0, 1, 1, true};
        t.apply_dir_stat(f.shaper, dir.path / n, std::nullopt, old);
        f.ui->dir_stats_cache[panes::path_key(dir.path / n)] = {old, 0};
    }
    files::request_repaint({dir.path / "box" / "one.txt"});
    EXPECT_TRUE(app::apply_changed_files(*f.ui, f.shaper));
    EXPECT_FALSE(f.ui->dir_stats_cache.contains(panes::path_key(dir.path / "box")));
    EXPECT_FALSE(stats_of(f.tab(), "box").complete) << "box counts again";
    EXPECT_TRUE(f.ui->dir_stats_cache.contains(panes::path_key(dir.path / "other")));
    EXPECT_TRUE(stats_of(f.tab(), "other").complete) << "other was not touched";
    // The count that comes back is the new one.
    const auto update = f.ui->dir_stats_chan.rx.recv_for(std::chrono::seconds(10));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->path, dir.path / "box");
    EXPECT_EQ(update->stats.files, 1u);
    EXPECT_TRUE(files::take_changed_paths().empty());
}

// An undo of renames runs on a worker (one on a stick takes a while): the tabs follow its renames from the
// moment it starts, as they follow a batch rename's, so that what the user had on an item the watch finds
// gone stays on it under its name; they let go of them once the renames it noted are followed.
TEST(Drain, TheRenamesOfAnUndoAreFollowedFromItsStartToItsEnd) {
    TempDir dir;
    dir.write("new.txt", "n");
    UiFixture f({}, dir.path.string());
    (void)files::take_undo_records();
    (void)files::take_announced_renames();
    const std::uint64_t serial = files::push_undo_record(
        files::UndoRecord{files::UndoKind::rename, {}, {{dir.path / "old.txt", dir.path / "new.txt"}}, {}});
    ASSERT_EQ(files::undo_file_op(serial, {}), serial);
    app::follow_announced_renames(*f.ui);
    EXPECT_EQ(f.tab().renames_under_way.size(), 1u) << "the tab follows the undo's rename while it runs";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool applied = false;
    while (!(applied = app::apply_changed_files(*f.ui, f.shaper)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(applied);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "old.txt"));
    EXPECT_TRUE(f.tab().renames_under_way.empty()) << "let go of once its renames were followed";
    EXPECT_TRUE(f.ui->batch_renames_under_way.empty());
    (void)files::take_op_feedback();
}

// A file made in a folder whose count has read it but told nothing yet: that count may have read the folder
// before the file came, so the folder is counted again, and the row keeps the later count's figures
// whichever of the two ends last.
TEST(Drain, AChangeTakenInWhileACountHasToldNothingCountsTheFolderAgain) {
    TempDir dir;
    dir.write("box/one.txt", "1");
    UiFixture f({}, dir.path.string());
    f.tab().reload(f.shaper);
    panes::Tab& t = f.tab();
    std::uint32_t box = 0;
    while (box < t.entries.size() && t.entries[box].name != "box") ++box;
    ASSERT_LT(box, t.entries.size());
    t.start_dir_stats(std::span<const std::uint32_t>(&box, 1), f.ui->dir_stats_chan.sender(), f.ui->wake);
    const auto first = f.ui->dir_stats_chan.rx.recv_for(std::chrono::seconds(10));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->stats.files, 1u);
    dir.write("box/two.txt", "2");
    files::request_repaint({dir.path / "box" / "two.txt"});
    EXPECT_TRUE(app::apply_changed_files(*f.ui, f.shaper));
    const auto second = f.ui->dir_stats_chan.rx.recv_for(std::chrono::seconds(10));
    ASSERT_TRUE(second) << "box was not counted again";
    EXPECT_EQ(second->stats.files, 2u);
    // The first count's end comes last.
    f.ui->parked_dir_stats = {*second, *first};
    std::optional<app::Instant> last, deadline;
    app::flush_ui(*f.ui, app::FlushTiming{last, deadline, {}}, app::Instant{}, f.shaper);
    EXPECT_EQ(stats_of(t, "box"), (files::FolderStats{0, 2, 2, true}));
    EXPECT_TRUE(files::take_changed_paths().empty());
}

// A folder deleted and made again by another program, seen by the watch, is counted afresh, not given
// the counts cached for the folder that was there before.
TEST(Drain, AFolderMadeAgainIsCountedAfresh) {
    TempDir dir;
    dir.write("box/a.txt", "1");
    dir.write("box/b.txt", "2");
    UiFixture f({}, dir.path.string());
    f.tab().reload(f.shaper);
    const files::FolderStats old{0, 2, 2, true};
    f.tab().apply_dir_stat(f.shaper, dir.path / "box", std::nullopt, old);
    f.ui->dir_stats_cache[panes::path_key(dir.path / "box")] = {old, 0};
    const auto watch_reload = [&] {
        f.ui->dir_watch_chan.sender().send(item_changes(dir.path, f.tab().generation, {"box"}));
        return app::drain_channels(*f.ui, f.shaper).watch;
    };
    std::filesystem::remove_all(dir.path / "box");
    ASSERT_TRUE(watch_reload());
    EXPECT_FALSE(f.ui->dir_stats_cache.contains(panes::path_key(dir.path / "box")));
    dir.write("box/new.txt", "3");
    ASSERT_TRUE(watch_reload());
    EXPECT_FALSE(stats_of(f.tab(), "box").complete) << "not the cached counts of the old folder";
}

// Watch messages reach every pane showing the watched folder under that generation: a new item comes in
// there (the selection kept), rows changed in place take their new size, and a folder whose thumbnail
// was made is scanned again.
TEST(Drain, WatchMessagesReachEveryPaneOfTheFolder) {
    TempDir dir;
    dir.write("a.txt", "1");
    dir.write("album/1.png", "x");
    UiFixture f({}, dir.path.string());
    f.tab().reload(f.shaper);
    panes::PaneTree& tree = f.ui->panes;
    const std::uint32_t second = tree.take_id();
    ASSERT_TRUE(tree.root.split_leaf(tree.focused_leaf_id, panes::SplitOrientation::Horizontal, true,
                                     panes::PaneLeaf::make(second, panes::Tab::open(f.shaper, dir.path), 400),
                                     tree.next_node_id));
    panes::Tab& other = tree.root.find_leaf(second)->active_tab();
    other.toggle_select(f.shaper, dir.path / "a.txt");
    dir.write("b.txt", "2");
    f.ui->dir_watch_chan.sender().send(item_changes(dir.path, other.generation, {"b.txt"}));
    EXPECT_TRUE(app::drain_channels(*f.ui, f.shaper).watch);
    EXPECT_EQ(other.entries.size(), 3u) << "the second pane, not focused, lists the new file";
    EXPECT_TRUE(other.is_selected(dir.path / "a.txt")) << "and keeps its selection";
    EXPECT_EQ(f.tab().entries.size(), 2u) << "another generation's tab is left to its own watch";

    dir.write("a.txt", "now longer");
    other.focus = dir.path / "a.txt";  // shown in the panels: the change shows
    f.ui->dir_watch_chan.sender().send(item_changes(dir.path, other.generation, {"a.txt"}));
    EXPECT_TRUE(app::drain_channels(*f.ui, f.shaper).watch);
    for (const auto& e : other.entries) {
        if (e.name == "a.txt") {
            EXPECT_EQ(e.size, 10u);
        }
    }

    // A folder whose thumbnail was made is scanned again when its names change.
    f.ui->folder_thumbs[panes::path_key(dir.path / "album")] = panes::FolderThumbState{panes::FolderThumbState::Kind::none, {}};
    files::FolderWatchMessage album;
    album.path = dir.path / "album";
    album.relist = true;
    f.ui->dir_watch_chan.sender().send(std::move(album));
    app::drain_channels(*f.ui, f.shaper);
    const auto scanned = f.ui->folder_thumb_chan.rx.recv_for(std::chrono::seconds(10));
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->folder, dir.path / "album");
    EXPECT_EQ(scanned->images.size(), 1u);
}

TEST(Drain, AFailedLaunchBecomesAToastThatSaysWhy) {
    UiFixture f;
    settings::LANGUAGE = 1;
    files::take_launch_failures();
    files::open_with_default_app("relative/report.pdf");
    EXPECT_TRUE(app::apply_launch_failures(*f.ui, f.shaper));
    ASSERT_EQ(f.ui->toasts.size(), 1u);
    EXPECT_EQ(f.ui->toasts[0].kind, ui::ToastKind::failure);
    EXPECT_EQ(f.ui->toasts[0].label.text,
              "Could not open \u201crelative/report.pdf\u201d: not a file or a web address");
    EXPECT_FALSE(app::apply_launch_failures(*f.ui, f.shaper));
    EXPECT_EQ(files::launch_failure_text({"/home/u/Documents/a b.odt", "No application is registered"}),
              "Could not open \u201c" "a b.odt\u201d: No application is registered");
}

// A settings file that cannot be saved is told once in a toast, in the interface language; another
// failed save of it, before one succeeds, tells nothing more.
TEST(Drain, AFailedSettingsSaveBecomesOneToastThatSaysWhy) {
    UiFixture f;
    test::TempDir d;
    const char* home = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_home = home ? home : "";
    d.write("blocked", "a file where a folder should be");
    ::setenv("XDG_CONFIG_HOME", (d.path / "blocked").c_str(), 1);
    settings::take_save_failures();
    settings::LANGUAGE = 1;
    EXPECT_FALSE(settings::save_config_file("layouts.ini", "x\n"));
    EXPECT_FALSE(settings::save_config_file("layouts.ini", "x\n"));
    EXPECT_FALSE(settings::save_config_file("tags.ini", "x\n"));
    EXPECT_TRUE(app::apply_save_failures(*f.ui, f.shaper));
    ASSERT_EQ(f.ui->toasts.size(), 2u);
    EXPECT_EQ(f.ui->toasts[0].kind, ui::ToastKind::failure);
    EXPECT_EQ(f.ui->toasts[0].label.text, "Could not save the settings file \u201clayouts.ini\u201d: Not a directory");
    EXPECT_FALSE(app::apply_save_failures(*f.ui, f.shaper));
    settings::LANGUAGE = 0;
    EXPECT_EQ(app::save_failure_text({d.path / "folvin" / "config.ini", "Read-only file system"}),
              "无法保存设置文件\u201cconfig.ini\u201d\uff1aRead-only file system");
    ::setenv("XDG_CONFIG_HOME", saved_home.c_str(), 1);
}

TEST(Drain, SetupOutcomesRebuildTheOpenInstallPageAndIntegrationResultsSetItsSwitches) {
    UiFixture f;
    palette::Palette& p = f.ui->palette;
    p.open(f.shaper);
    palette::open_install_page(p, f.shaper);
    ASSERT_TRUE(p.install_page);
    p.install_page->working_flag = true;
    p.install_page->pending = {true, true, false, false};
    p.install_page->wanted = {true, true, false, false};
    app::INTEGRATION_RESULTS.fill([](auto& v) { v = {{0, true, true}, {1, false, false}}; });
    EXPECT_TRUE(app::apply_integration_results(*f.ui, f.shaper));
    EXPECT_EQ(p.install_page->pending, (std::array<bool, 4>{false, false, false, false}));
    EXPECT_EQ(p.install_page->current, (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(p.install_page->wanted, (std::array<bool, 4>{true, false, false, false}));
    // Two outcomes, two toasts, one rebuild: the page is no longer working.
    app::SETUP_RESULT_SLOT.fill([](auto& v) { v = {{false, 0}, {true, 0}}; });
    EXPECT_TRUE(app::apply_setup_results(*f.ui, f.shaper));
    ASSERT_TRUE(p.install_page);
    EXPECT_FALSE(p.install_page->working_flag);
    EXPECT_EQ(f.ui->toasts.size(), 3u);
}

TEST(Drain, ANewerVersionIsKeptForItsToastAndARestartWaitsForTheLoopsEnd) {
    UiFixture f;
    (void)setup::take_available_update();
    app::UPDATE_CHECK_SLOT.fill([](auto& v) { v = app::UpdateAvailable{"9.0.0", "https://dl/folvin", "ab"}; });
    EXPECT_TRUE(app::apply_update_check(*f.ui, f.shaper));
    const auto info = setup::peek_available_update();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->url, "https://dl/folvin");
    EXPECT_EQ(info->sha256, "ab");
    EXPECT_EQ(info->version, "9.0.0");  // what the update's signature must name
    ASSERT_EQ(f.ui->toasts.size(), 1u);
    EXPECT_TRUE(f.ui->toasts[0].has_action());

    app::UPDATE_DONE_SLOT.fill([](auto& v) { v = std::filesystem::path("/new/folvin"); });
    app::UPDATE_PROGRESS_SLOT.fill([](auto& v) { v = app::UpdateRestart{}; });
    const app::ProgressOutcome restart = app::apply_update_progress(*f.ui, f.shaper);
    EXPECT_TRUE(restart.restart);
    EXPECT_EQ(restart.program, std::filesystem::path("/new/folvin"));
    EXPECT_FALSE(app::UPDATE_DONE_SLOT.take());
}

}  // namespace
}  // namespace folvin::test
