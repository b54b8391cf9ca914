// The context menu's model: the items the menu thread offers (order, ids by position, the target kinds,
// both languages), the entries a selection menu adds, layout with its flips at the window's edges, hit
// tests, hover and submenus, the search, stale replies, the order of a command and the menu's close, and
// tag toggles.
#include <gtest/gtest.h>

#include "files/tags.h"
#include "menus/context_menu.h"
#include "menus/menu_thread.h"
#include "settings/i18n.h"
#include "settings/settings_values.h"
#include "ui/fake_labels.h"

namespace folvin::menus {
namespace {

namespace fs = std::filesystem;

const ui::TextShaper kShaper([](std::string_view s) { return test::fake_label(s); });

// The thread's ends of a pair of channels, held by the test in place of a thread.
struct ThreadEnds {
    std::shared_ptr<RequestQueue> requests;
    files::Sender<NativeMenuReply> replies;
    std::vector<MenuRequest> received() {
        std::lock_guard lock(requests->mutex);
        return {requests->queue.begin(), requests->queue.end()};
    }
};

MenuChannels channels_for(ThreadEnds& ends) {
    ends.requests = std::make_shared<RequestQueue>();
    MenuChannels c{RequestSender(ends.requests), files::Receiver<NativeMenuReply>{}};
    ends.replies = c.replies.sender();
    return c;
}

struct Row {
    std::string label;  // empty: separator
    std::optional<std::uint32_t> id;
    bool submenu = false;
};

std::vector<Row> rows_of(const std::vector<NativeMenuItem>& items) {
    std::vector<Row> out;
    for (const auto& i : items) out.push_back({i.separator ? "" : i.label, i.command_id, i.native_submenu});
    return out;
}

bool operator==(const Row& a, const Row& b) { return a.label == b.label && a.id == b.id && a.submenu == b.submenu; }

class ContextMenuModel : public ::testing::Test {
protected:
    void SetUp() override {
        settings::LANGUAGE = 1;
        files::TAG_STORE.write(files::TagStore::make_default());
    }
    void TearDown() override { settings::LANGUAGE = 1; }
};

TEST_F(ContextMenuModel, ThreadItemsByTargetWithIdsByPosition) {
    struct Case {
        const char* what;
        MenuTarget target;
        bool clipboard, portal;
        std::uint8_t language;
        std::vector<Row> rows;
        std::vector<ShellMenuCommand> codes;
    };
    using C = ShellMenuCommand;
    const MenuTarget sel = SelectionTarget{{"/w/a.txt"}};
    const MenuTarget bg = BackgroundTarget{"/w"};
    const std::vector<Case> cases = {
        {"selection, portal", sel, false, true, 1,
         {{"Open", 0}, {"Open With", 1}, {""}, {"Copy", 2}, {"Cut", 3}, {"Copy Path", 4}, {""}, {"Delete", 5}, {""},
          {"Properties", 6}},
         {C::open, C::open_with, C::copy, C::cut, C::copy_path, C::delete_items, C::properties}},
        {"selection, GIO chooser", sel, false, false, 1,
         {{"Open", 0}, {"Open With", {}, true}, {""}, {"Copy", 1}, {"Cut", 2}, {"Copy Path", 3}, {""}, {"Delete", 4},
          {""}, {"Properties", 5}},
         {C::open, C::copy, C::cut, C::copy_path, C::delete_items, C::properties}},
        {"background, nothing on the clipboard", bg, false, false, 1,
         {{"New Folder", 0}, {""}, {"Open in File Manager", 1}, {"Open in Terminal", 2}},
         {C::new_folder, C::open_in_file_manager, C::open_in_terminal}},
        {"background with files on the clipboard", bg, true, false, 1,
         {{"Paste", 0}, {""}, {"New Folder", 1}, {""}, {"Open in File Manager", 2}, {"Open in Terminal", 3}},
         {C::paste, C::new_folder, C::open_in_file_manager, C::open_in_terminal}},
        {"background in Chinese", bg, true, false, 0,
         {{"粘贴", 0}, {""}, {"新建文件夹", 1}, {""}, {"在文件管理器中打开", 2}, {"在终端中打开", 3}},
         {C::paste, C::new_folder, C::open_in_file_manager, C::open_in_terminal}},
        {"selection in Chinese", sel, false, true, 0,
         {{"打开", 0}, {"打开方式", 1}, {""}, {"复制", 2}, {"剪切", 3}, {"拷贝路径", 4}, {""}, {"删除", 5}, {""}, {"属性", 6}},
         {C::open, C::open_with, C::copy, C::cut, C::copy_path, C::delete_items, C::properties}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings::LANGUAGE = c.language;
        std::vector<OwnCommand> own;
        const auto items = build_root_items(c.target, own, c.clipboard, c.portal);
        EXPECT_EQ(rows_of(items), c.rows);
        ASSERT_EQ(own.size(), c.codes.size());
        for (std::size_t i = 0; i < own.size(); ++i) EXPECT_EQ(own[i].code, c.codes[i]);
        // Only "Open" is the default entry.
        for (const auto& i : items) EXPECT_EQ(i.is_default, i.command_id && own[*i.command_id].code == C::open);
    }
}

TEST_F(ContextMenuModel, SelectionMenuEndsWithRenameBatchRenameAndTags) {
    for (std::uint8_t lang : {std::uint8_t{1}, std::uint8_t{0}}) {
        settings::LANGUAGE = lang;
        ThreadEnds ends;
        ContextMenu m = ContextMenu::make(kShaper);
        m.open(channels_for(ends), {"/w/a.txt"}, 10, 10, true, kShaper);
        std::vector<OwnCommand> own;
        ASSERT_TRUE(apply_menu_reply(m, RootReply{build_root_items(SelectionTarget{{"/w/a.txt"}}, own, false, true)},
                                     kShaper));
        ASSERT_GE(m.root.size(), 5u);
        const auto n = m.root.size();
        EXPECT_TRUE(m.root[n - 5].separator);
        EXPECT_EQ(m.root[n - 4].text, lang == 1 ? "Rename" : "重命名");
        EXPECT_EQ(m.root[n - 4].command_name, "rename");
        EXPECT_EQ(m.root[n - 3].text, lang == 1 ? "Batch Rename" : "批量重命名");
        EXPECT_EQ(m.root[n - 3].command_name, "batch_rename");
        EXPECT_TRUE(m.root[n - 2].separator);
        EXPECT_EQ(m.root[n - 1].text, lang == 1 ? "Tags" : "标签");
        EXPECT_EQ(m.root[n - 1].loaded_children().size(), 7u);
        EXPECT_TRUE(m.root[n - 1].has_submenu());
        EXPECT_FALSE(m.loading);
        ASSERT_TRUE(m.hover);
        EXPECT_EQ(*m.hover, IndexPath{0});  // the first row
    }
    // Without tags the Tags entry is disabled and opens nothing.
    files::TagStore empty;
    files::TAG_STORE.write(empty);
    ThreadEnds ends;
    ContextMenu m = ContextMenu::make(kShaper);
    m.open(channels_for(ends), {"/w/a.txt"}, 10, 10, true, kShaper);
    apply_menu_reply(m, RootReply{}, kShaper);
    ASSERT_EQ(m.root.size(), 5u);
    EXPECT_FALSE(m.root[4].enabled);
    EXPECT_FALSE(m.root[4].has_submenu());
    EXPECT_TRUE(std::holds_alternative<menu_action::Nothing>(menu_action_for_hit(m, MenuHitEntry{{4}}, true)));
    // A background menu adds nothing.
    ContextMenu b = ContextMenu::make(kShaper);
    b.open(channels_for(ends), {"/w"}, 10, 10, false, kShaper);
    std::vector<OwnCommand> own;
    apply_menu_reply(b, RootReply{build_root_items(BackgroundTarget{"/w"}, own, false, false)}, kShaper);
    EXPECT_EQ(b.root.size(), 4u);
}

// A background menu of known widths: labels are 8 px a character.
ContextMenu background_menu(ThreadEnds& ends, float x, float y) {
    ContextMenu m = ContextMenu::make(kShaper);
    m.open(channels_for(ends), {"/w"}, x, y, false, kShaper);
    std::vector<OwnCommand> own;
    apply_menu_reply(m, RootReply{build_root_items(BackgroundTarget{"/w"}, own, false, false)}, kShaper);
    return m;
}

TEST_F(ContextMenuModel, LayoutPlacesAndFlipsPanelsAtTheWindowEdges) {
    ThreadEnds ends;
    // Widest row "Open in File Manager": 20 × 8 + 52 = 212; rows 26 + 9 + 26 + 26 under the 30-px
    // search row and 4-px margins: 125 high.
    struct Case {
        float ax, ay, x, y;
    };
    for (const Case& c : std::vector<Case>{{100, 100, 100, 100}, {790, 100, 800 - 212 - 4, 100},
                                           {100, 590, 100, 600 - 125 - 4}, {-30, -30, 4, 4}}) {
        ContextMenu m = background_menu(ends, c.ax, c.ay);
        const auto panels = context_menu_layout(m, 800, 600);
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_FLOAT_EQ(panels[0].w, 212);
        EXPECT_FLOAT_EQ(panels[0].h, 125);
        EXPECT_FLOAT_EQ(panels[0].x, c.x);
        EXPECT_FLOAT_EQ(panels[0].y, c.y);
    }
    // While loading: one pending panel, 64 high, at least 168 wide.
    ContextMenu loading = ContextMenu::make(kShaper);
    loading.open(channels_for(ends), {"/w"}, 50, 50, false, kShaper);
    auto panels = context_menu_layout(loading, 800, 600);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_TRUE(panels[0].pending);
    EXPECT_FLOAT_EQ(panels[0].h, 64);
    EXPECT_FLOAT_EQ(panels[0].w, 168);

    // A selection menu at the right edge: its Tags submenu opens to the left, overlapping by 3 px, and
    // its first row lines up with the Tags row (kept inside the window at the bottom).
    ContextMenu s = ContextMenu::make(kShaper);
    s.open(channels_for(ends), {"/w/a"}, 790, 40, true, kShaper);
    std::vector<OwnCommand> own;
    apply_menu_reply(s, RootReply{build_root_items(SelectionTarget{{"/w/a"}}, own, false, true)}, kShaper);
    const std::size_t tags = s.root.size() - 1;
    s.open_path = {tags};
    panels = context_menu_layout(s, 800, 600);
    ASSERT_EQ(panels.size(), 2u);
    const MenuPanel& root = panels[0];
    const MenuPanel& sub = panels[1];
    EXPECT_FLOAT_EQ(root.x + root.w, 800 - 4);
    EXPECT_FLOAT_EQ(sub.x, root.x - sub.w + 3);
    float row_top = root.y + 30 + 4;
    for (std::size_t i = 0; i < tags; ++i) row_top += s.root[i].separator ? 9 : 26;
    EXPECT_FLOAT_EQ(sub.y, std::max(std::min(row_top - 4, 600 - sub.h - 4), 4.0f));
    EXPECT_EQ(sub.path, IndexPath{tags});
    // The tag rows are 16 px plus 12 a level wider: "Orange" 6 × 8 + 16 + 52 = 116, kept at 168.
    EXPECT_FLOAT_EQ(sub.w, 168);
    // With room on the right the submenu opens there.
    s.anchor_x = 100;
    panels = context_menu_layout(s, 800, 600);
    EXPECT_FLOAT_EQ(panels[1].x, panels[0].x + panels[0].w - 3);
}

TEST_F(ContextMenuModel, HitTestsAndHoverOpenSubmenusAndAskForTheirItems) {
    ThreadEnds ends;
    ContextMenu m = ContextMenu::make(kShaper);
    m.open(channels_for(ends), {"/w/a"}, 100, 100, true, kShaper);
    std::vector<OwnCommand> own;
    apply_menu_reply(m, RootReply{build_root_items(SelectionTarget{{"/w/a"}}, own, false, false)}, kShaper);
    // Rows start at 100 + 30 + 4: Open [134, 160), Open With [160, 186), separator [186, 195).
    auto entry = [](const MenuHit& h) { return std::get<MenuHitEntry>(h).path; };
    EXPECT_EQ(entry(context_menu_hit_test(m, 800, 600, 120, 140)), IndexPath{0});
    EXPECT_EQ(entry(context_menu_hit_test(m, 800, 600, 120, 170)), IndexPath{1});
    EXPECT_TRUE(std::holds_alternative<MenuHitInside>(context_menu_hit_test(m, 800, 600, 120, 190)));
    EXPECT_TRUE(std::holds_alternative<MenuHitInside>(context_menu_hit_test(m, 800, 600, 120, 110)));
    EXPECT_TRUE(std::holds_alternative<MenuHitOutside>(context_menu_hit_test(m, 800, 600, 20, 20)));

    // Hovering "Open With" (a native submenu) opens it and sends one request.
    EXPECT_TRUE(context_menu_hover(m, 800, 600, 120, 170));
    EXPECT_EQ(m.open_path, IndexPath{1});
    auto sent = ends.received();
    ASSERT_EQ(sent.size(), 1u);
    const auto& expand = std::get<ExpandSubmenu>(sent[0]);
    EXPECT_EQ(expand.request_id, 0u);
    EXPECT_EQ(expand.submenu_handle, kOpenWithHandle);
    EXPECT_EQ(m.root[1].children.state, MenuChildren::State::pending);
    // Its panel shows "Loading…"; the same hover again asks nothing more.
    auto panels = context_menu_layout(m, 800, 600);
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_TRUE(panels[1].pending);
    EXPECT_FLOAT_EQ(panels[1].h, 34);
    EXPECT_FALSE(context_menu_hover(m, 800, 600, 120, 170));
    EXPECT_EQ(ends.received().size(), 1u);

    // A reply for another id is dropped; the right one fills the submenu.
    NativeMenuItem viewer;
    viewer.label = "Viewer";
    viewer.command_id = 9;
    EXPECT_FALSE(apply_menu_reply(m, SubmenuReply{{viewer}, 5}, kShaper));
    EXPECT_TRUE(apply_menu_reply(m, SubmenuReply{{viewer}, 0}, kShaper));
    EXPECT_FALSE(apply_menu_reply(m, SubmenuReply{{viewer}, 0}, kShaper)) << "no longer pending";
    ASSERT_EQ(m.root[1].loaded_children().size(), 1u);
    panels = context_menu_layout(m, 800, 600);
    ASSERT_EQ(panels.size(), 2u);
    // Hovering the plain entry inside keeps the submenu open (the open path is its parent's).
    const float sx = panels[1].x + 20, sy = panels[1].y + 4 + 10;
    EXPECT_EQ(entry(context_menu_hit_test(m, 800, 600, sx, sy)), (IndexPath{1, 0}));
    EXPECT_TRUE(context_menu_hover(m, 800, 600, sx, sy));
    EXPECT_EQ(m.open_path, IndexPath{1});
    EXPECT_EQ(*m.hover, (IndexPath{1, 0}));
    const MenuAction a = menu_action_for_hit(m, context_menu_hit_test(m, 800, 600, sx, sy), true);
    ASSERT_TRUE(std::holds_alternative<menu_action::InvokeNative>(a));
    EXPECT_EQ(std::get<menu_action::InvokeNative>(a).command_id, 9u);
    // Outside clears the hover and keeps the open path; a press there closes.
    context_menu_hover(m, 800, 600, 5, 5);
    EXPECT_FALSE(m.hover);
    EXPECT_EQ(m.open_path, IndexPath{1});
    EXPECT_TRUE(std::holds_alternative<menu_action::Close>(menu_action_for_hit(m, MenuHitOutside{}, true)));
}

TEST_F(ContextMenuModel, SearchFiltersAndNoMatchShowsTheMessageRow) {
    ThreadEnds ends;
    ContextMenu m = background_menu(ends, 100, 100);
    m.search.insert("term", kShaper);
    m.refilter();
    ASSERT_EQ(m.visible.size(), 1u);
    EXPECT_EQ(m.root[m.visible[0]].text, "Open in Terminal");
    EXPECT_EQ(*m.hover, IndexPath{m.visible[0]});
    m.search.clear(kShaper);
    m.search.insert("zzzz", kShaper);
    m.refilter();
    EXPECT_TRUE(m.visible.empty());
    EXPECT_FALSE(m.hover);
    const auto panels = context_menu_layout(m, 800, 600);
    EXPECT_FLOAT_EQ(panels[0].h, 64);
    EXPECT_TRUE(std::holds_alternative<menu_action::Nothing>(menu_action_for_enter(m)));
    // Emptied again: every entry, the separator too, and the first hovered.
    m.search.clear(kShaper);
    m.refilter();
    EXPECT_EQ(m.visible, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(*m.hover, IndexPath{0});
}

TEST_F(ContextMenuModel, RepliesForAClosedOrReplacedMenuAreDropped) {
    ThreadEnds first;
    ContextMenu m = ContextMenu::make(kShaper);
    m.open(channels_for(first), {"/w"}, 10, 10, false, kShaper);
    // A second right press replaces the menu: the first thread's channel is closed both ways.
    ThreadEnds second;
    m.open(channels_for(second), {"/w"}, 10, 10, false, kShaper);
    EXPECT_FALSE(first.replies.send(RootReply{}));
    {
        std::lock_guard lock(first.requests->mutex);
        EXPECT_TRUE(first.requests->closed);
    }
    EXPECT_TRUE(m.loading);
    // A reply that arrives after the menu closed is dropped, and the thread learns that it closed.
    NativeMenuItem item;
    item.label = "New Folder";
    item.command_id = 0;
    EXPECT_TRUE(second.replies.send(RootReply{{item}}));
    m.is_open = false;  // closed by something that did not drop the channels yet
    EXPECT_FALSE(drain_menu_replies(m, kShaper));
    EXPECT_TRUE(m.root.empty());
    m.is_open = true;
    m.close();
    EXPECT_FALSE(second.replies.send(RootReply{{item}}));
    EXPECT_FALSE(drain_menu_replies(m, kShaper));
}

TEST_F(ContextMenuModel, ACommandIsSentBeforeTheMenuClosesSoTheThreadStillRunsIt) {
    ThreadEnds ends;
    ContextMenu m = background_menu(ends, 10, 10);
    int reloads = 0;
    MenuActionHost host;
    host.reload_focused_leaf = [&] { ++reloads; };
    EXPECT_TRUE(run_menu_action(m, menu_action::InvokeNative{2}, std::nullopt, host));
    EXPECT_FALSE(m.is_open);
    EXPECT_EQ(reloads, 1);
    RequestReceiver rx{ends.requests};
    auto r = rx.recv();
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<InvokeCommand>(*r).command_id, 2u);
    EXPECT_FALSE(rx.recv()) << "then the closed channel ends the thread's loop";

    // "rename" without a primary path only closes; "batch_rename" always asks for the dialog.
    ContextMenu s = background_menu(ends, 10, 10);
    std::optional<std::optional<fs::path>> renamed, batch;
    host.begin_rename = [&](const std::optional<fs::path>& p) { renamed = p; };
    host.open_batch_rename = [&](const std::optional<fs::path>& p) { batch = p; };
    EXPECT_TRUE(run_menu_action(s, menu_action::RunNamed{"rename"}, std::nullopt, host));
    EXPECT_FALSE(renamed);
    EXPECT_FALSE(s.is_open);
    ContextMenu t = background_menu(ends, 10, 10);
    EXPECT_TRUE(run_menu_action(t, menu_action::RunNamed{"batch_rename"}, std::nullopt, host));
    ASSERT_TRUE(batch);
    EXPECT_FALSE(*batch);
}

TEST_F(ContextMenuModel, TagToggleAddsToAllThenRemovesFromAllAndRefreshesChecks) {
    ThreadEnds ends;
    ContextMenu m = ContextMenu::make(kShaper);
    const std::vector<fs::path> targets = {"/w/a", "/w/b"};
    files::with_tag_store_write([&](files::TagStore& s) { return s.add_tag_to_path("/w/a", 3); });
    m.open(channels_for(ends), targets, 10, 10, true, kShaper);
    apply_menu_reply(m, RootReply{}, kShaper);
    const std::size_t tags = m.root.size() - 1;
    const auto& rows = m.root[tags].loaded_children();
    auto entry3 = std::find_if(rows.begin(), rows.end(), [](const MenuEntry& e) { return e.tag && e.tag->id == 3; });
    ASSERT_NE(entry3, rows.end());
    const IndexPath path{tags, static_cast<std::size_t>(entry3 - rows.begin())};
    EXPECT_FALSE(menu_entry_at_path(m.root, path)->checked);
    settings::TAGS_DIRTY = false;
    int reloads = 0;
    MenuActionHost host;
    host.reload_all_leaves = [&] { ++reloads; };
    const MenuAction toggle = menu_action_for_hit(m, MenuHitEntry{path}, true);
    ASSERT_TRUE(std::holds_alternative<menu_action::ToggleTag>(toggle));
    EXPECT_TRUE(run_menu_action(m, toggle, std::nullopt, host));
    EXPECT_TRUE(m.is_open) << "the menu stays open";
    EXPECT_TRUE(settings::TAGS_DIRTY.load());
    EXPECT_TRUE(menu_entry_at_path(m.root, path)->checked);
    files::with_tag_store_read([&](const files::TagStore& s) {
        EXPECT_TRUE(s.has_tag("/w/a", 3));
        EXPECT_TRUE(s.has_tag("/w/b", 3));
        return 0;
    });
    EXPECT_TRUE(run_menu_action(m, toggle, std::nullopt, host));
    EXPECT_FALSE(menu_entry_at_path(m.root, path)->checked);
    files::with_tag_store_read([&](const files::TagStore& s) {
        EXPECT_FALSE(s.paths.contains("/w/a")) << "a path left without tags leaves the map";
        EXPECT_FALSE(s.paths.contains("/w/b"));
        return 0;
    });
    EXPECT_EQ(reloads, 2);
    // A tag that no longer exists changes nothing.
    EXPECT_FALSE(toggle_tag_on_paths(999, targets));
}

}  // namespace
}  // namespace folvin::menus
