// Files dragged inside the window on a real folder: where they may land, the drop that copies or moves
// them at once or asks first with the drop-choice popup, the popup's hover, press and cursor, the real
// operation on disk and its undo; and a tab dragged onto a pane's edge.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/input/file_drop.h"
#include "app/input/pointer_input.h"
#include "app/glue/workspace.h"
#include "files/op_wait.h"
#include "files/undo.h"
#include "panes/leaf_emit.h"
#include "panes/model_support.h"
#include "app/pointer_fixture.h"
#include "settings/settings_values.h"
#include "ui/window_chrome.h"

namespace folvin::app {
namespace {

namespace fs = std::filesystem;
using pointer_support::H;
using pointer_support::PointerFixture;
using pointer_support::W;

// The drag settings of the process, put back after each test.
struct SavedDragSettings {
    // Both values are read when the object is built, so it must exist before a test stores its own
    // settings; as a member of DropFixture it does.
    settings::DragAction plain = settings::DRAG_ACTION_PLAIN.load(), ctrl = settings::DRAG_ACTION_CTRL.load();
    ~SavedDragSettings() {
        settings::DRAG_ACTION_PLAIN.store(plain);
        settings::DRAG_ACTION_CTRL.store(ctrl);
    }
};

// Joins a pointer-driven window on a real folder with a count of wakes. A test drags with
// drag_row, asks target() or calls drop_dragged_files, then waits on wakes before it looks at the
// disk, because the operation finishes elsewhere.
struct DropFixture : PointerFixture {
    SavedDragSettings saved;
    test::WakeCounter wakes;
    int sidebar_calls = 0;

    DropFixture() {
        ui->wake = wakes.fn();
        // The undo records belong to the process, not to the window. Emptying them here means an
        // undo in a test can reach just what that test did.
        files::take_undo_records();
    }
    // Presses a row and drags it past the start distance to (x, y).
    void drag_row(const std::string& name, float x, float y, bool ctrl = false) {
        const auto [px, py] = row_point(row_of(name));
        press(px, py, 0, false, ctrl);
        // A failed ASSERT in a helper leaves the helper, not the test, so the checks after a
        // failed drag_row still run and may fail too.
        ASSERT_EQ(ui->gesture.kind, kGestureFileDrag);
        // This single move both starts the drag and sets the drop point, so (x, y) must lie
        // farther from the press than the start distance.
        move(x, y);
        ASSERT_TRUE(ui->gesture.started);
    }
    // Worked out anew from the pointer's present place at every call, so one drag can be moved
    // over many places and asked at each.
    std::optional<panes::FileDropTarget> target() { return file_drop_target(*ui, ui->gesture.index, ui->gesture.target, W, H); }
    // A left press through the whole press order.
    bool press_all(float x, float y) {
        // The dispatch call below is given no coordinates; the move is what tells the window where
        // the press happens.
        move(x, y);
        LeftPressEnv env;
        env.pane.text = &text;
        env.pane.width = W;
        env.pane.height = H;
        // Counts how often the press order gets as far as asking for the sidebar. A count of 0
        // after a press shows that something earlier took it.
        env.sidebar = [this] {
            ++sidebar_calls;
            return SidebarInput{};
        };
        return dispatch_left_press(*ui, env);
    }
    // The window point in the middle of a popup row.
    std::pair<float, float> popup_row(std::size_t row) {
        const ui::Rect r = ui->drop_choice.rect(W, H);
        // Repeats the popup's measures: 4 pixels above the first row, 28 per row, 14 to a row's
        // middle. Rows 0, 1 and 2 give r.y + 18, + 46 and + 74. A change to the popup's layout
        // must be made here too.
        return {r.x + r.w / 2, r.y + 4 + 28.0f * static_cast<float>(row) + 14};
    }
    // The window point of the middle of a tab of a leaf's strip.
    std::pair<float, float> tab_point(std::uint32_t leaf_id, std::size_t tab) {
        const panes::LeafRect r = rect(leaf_id);
        // The strip is laid out with the pane's own width and chrome insets, as these depend on
        // where the pane stands in the window. The tab positions that come back are relative to
        // the pane, hence the r.x and r.y added below.
        const panes::TabStripLayout strip = panes::leaf_tab_strip_layout(
            *ui->panes.root.find_leaf(leaf_id), r.w, ui::left_chrome_inset(r.x, r.y), ui::right_chrome_inset(r.x, r.y, r.w, W));
        // Aims 10 pixels left of the centre and 11 below the tab's top: a tab 120 wide is hit 50
        // pixels from its left edge.
        return {r.x + strip.tabs[tab].x + strip.tabs[tab].width / 2 - 10, r.y + strip.tabs[tab].y + 11};
    }
};

TEST(FileDropTarget, FolderRowsOtherPanesAndTabsAcceptTheSourceFolderAndVirtualPlacesRefuse) {
    DropFixture f;
    const std::uint32_t first = f.leaf().id;
    const std::uint32_t second = f.split();
    panes::PaneLeaf& other = *f.ui->panes.root.find_leaf(second);
    other.tabs[0] = panes::Tab::open(f.text, f.dir.path / "beta");
    other.tabs.push_back(panes::Tab::make(f.text, panes::welcome_location(), {}));
    other.tabs.push_back(panes::Tab::make(f.text, panes::tag_location(1), {}));
    other.tabs.push_back(panes::Tab::make(f.text, fs::path(), {}));  // This PC
    f.settle();
    // drag_row names no pane, so the first one gets the focus back before the drag that must start
    // there.
    f.ui->panes.focused_leaf_id = first;

    const auto [ax, ay] = f.row_point(f.row_of("alpha"));
    f.drag_row("a_small.txt", ax, ay);
    auto t = f.target();
    ASSERT_TRUE(t) << "a folder row";
    EXPECT_EQ(t->folder, f.dir.path / "alpha");
    EXPECT_TRUE(t->on_row);
    EXPECT_EQ(t->row, f.row_of("alpha"));
    EXPECT_EQ(t->leaf_id, first);

    // A file row, the list below the rows and the pane's own tab are the folder the files came from.
    f.move(f.row_point(f.row_of("b_big.txt")).first, f.row_point(f.row_of("b_big.txt")).second);
    EXPECT_FALSE(f.target());
    // 80 pixels above the pane's bottom edge is empty list, below this folder's few rows.
    f.move(f.rect(first).x + 100, f.rect(first).y + f.rect(first).h - 80);
    EXPECT_FALSE(f.target());
    f.move(f.tab_point(first, 0).first, f.tab_point(first, 0).second);
    EXPECT_FALSE(f.target());

    // The other pane's folder, and its tabs: a folder yes; the start page, a tag listing, This PC no.
    const panes::LeafRect r2 = f.rect(second);
    f.move(r2.x + r2.w / 2, r2.y + r2.h - 80);
    t = f.target();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->folder, f.dir.path / "beta");
    // Neither flag set means the pane's folder as a whole is the target, rather than a row or a
    // tab in it.
    EXPECT_FALSE(t->on_row || t->on_tab);
    f.move(f.tab_point(second, 0).first, f.tab_point(second, 0).second);
    t = f.target();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->on_tab);
    EXPECT_EQ(t->tab, 0u);
    for (std::size_t i = 1; i < 4; ++i) {
        f.move(f.tab_point(second, i).first, f.tab_point(second, i).second);
        EXPECT_FALSE(f.target()) << "tab " << i;
    }
    // Ends the first drag while the pointer rests on a tab that refuses, so nothing is dropped and
    // the next press can begin a new gesture.
    finish_gesture(*f.ui, f.text, W, H);

    // A dragged folder refuses itself.
    f.drag_row("alpha", ax + 30, ay);
    EXPECT_FALSE(f.target());
}

TEST(FileDropTarget, ASelectedFolderDragsWithoutItsLoadedDescendants) {
    DropFixture f;
    test::expand_loaded(f.tab(), f.dir.path / "alpha");
    f.tab().select_all_visible(f.text);
    // Guards the check below: were inner.txt not selected, its absence from the dragged paths
    // would prove nothing.
    ASSERT_TRUE(f.tab().is_selected(f.dir.path / "alpha" / "inner.txt"));
    const auto [x, y] = f.row_point(f.row_of("alpha"));
    f.press(x, y, 0);
    // The list is already filled by the press, before any movement, so no drag has to start here.
    const auto& dragged = f.ui->dragged_paths;
    EXPECT_NE(std::find(dragged.begin(), dragged.end(), f.dir.path / "alpha"), dragged.end());
    EXPECT_EQ(std::find(dragged.begin(), dragged.end(), f.dir.path / "alpha" / "inner.txt"), dragged.end());
    // Six items are selected; without inner.txt there remain alpha, beta, a_small.txt, b_big.txt
    // and c_mid.txt. Keeping inner.txt would have it handled twice, once inside alpha and once
    // alone.
    EXPECT_EQ(dragged.size(), 5u);
}

TEST(FileDrop, TheAskingDropOpensThePopupAndMoveHereMovesTheFileAndUndoBringsItBack) {
    DropFixture f;
    settings::DRAG_ACTION_PLAIN.store(settings::DragAction::confirm);
    const auto [ax, ay] = f.row_point(f.row_of("alpha"));
    f.drag_row("a_small.txt", ax, ay);
    EXPECT_TRUE(drop_dragged_files(*f.ui, W, H));
    // The drag is over as soon as the popup opens. From here the paths live in pending_drop, and
    // the popup's choice decides about them.
    EXPECT_FALSE(f.ui->gesture.active());
    EXPECT_TRUE(f.ui->dragged_paths.empty());
    ASSERT_TRUE(f.ui->drop_choice.open);
    EXPECT_EQ(f.ui->drop_choice.anchor_x, ax);
    EXPECT_EQ(f.ui->drop_choice.anchor_y, ay);
    EXPECT_EQ(f.ui->drop_choice.fade, 0.0f);
    ASSERT_TRUE(f.ui->pending_drop);
    EXPECT_EQ(f.ui->pending_drop->folder, f.dir.path / "alpha");
    EXPECT_EQ(f.ui->pending_drop->paths, (std::vector<fs::path>{f.dir.path / "a_small.txt"}));
    // The target folder comes first, then the folder the file came from, since a move changes both
    // listings.
    EXPECT_EQ(f.ui->touched_folders, (std::vector<fs::path>{f.dir.path / "alpha", f.dir.path}));
    EXPECT_TRUE(fs::exists(f.dir.path / "a_small.txt")) << "nothing moves before the choice";

    // The rows follow the pointer, with a redraw only on a change; the cursor is the hand over a row.
    const auto [mx, my] = f.popup_row(1);
    // The cursor is set directly instead of through move(), so the hover changes just when
    // drop_choice_hover is called and its return value can be checked.
    f.ui->cursor_x = mx;
    f.ui->cursor_y = my;
    EXPECT_TRUE(drop_choice_hover(*f.ui, W, H));
    EXPECT_EQ(f.ui->drop_choice.hovered_row, 1u);
    EXPECT_FALSE(drop_choice_hover(*f.ui, W, H));
    EXPECT_EQ(choose_cursor(*f.ui, W, H), platform::CursorShape::hand);
    f.ui->cursor_x = 2;
    EXPECT_TRUE(drop_choice_hover(*f.ui, W, H));
    EXPECT_FALSE(f.ui->drop_choice.hovered_row);
    EXPECT_EQ(choose_cursor(*f.ui, W, H), platform::CursorShape::arrow);

    // "Move here" takes the press before anything under it.
    const auto focus_before = f.tab().focus;
    EXPECT_TRUE(f.press_all(mx, my));
    EXPECT_FALSE(f.ui->drop_choice.open);
    EXPECT_FALSE(f.ui->pending_drop);
    EXPECT_EQ(f.sidebar_calls, 0);
    EXPECT_EQ(f.tab().focus, focus_before);
    ASSERT_TRUE(f.wakes.wait_for(1));
    EXPECT_FALSE(fs::exists(f.dir.path / "a_small.txt"));
    EXPECT_EQ(test::read_file(f.dir.path / "alpha" / "a_small.txt"), "1");
    EXPECT_EQ(f.ui->touched_folders.size(), 2u) << "kept for the reload the change report brings";

    ASSERT_TRUE(files::undo_last_file_op(f.wakes.fn()));
    // The wake count runs on through the test: the move was the first wake, the undo is the
    // second.
    ASSERT_TRUE(f.wakes.wait_for(2));
    EXPECT_EQ(test::read_file(f.dir.path / "a_small.txt"), "1");
    EXPECT_FALSE(fs::exists(f.dir.path / "alpha" / "a_small.txt"));
}

// A drop moves the item dragged, looked for as the move begins: another program exchanged its name with
// another file's while it was dragged (the rows have not taken it), and the dragged file goes under its
// new name; the other stays. A name another file took is left alone, and the report names it.
TEST(FileDrop, ADropMovesTheItemDraggedWhateverItsNameHoldsNow) {
    for (const bool exchanged : {true, false}) {
        SCOPED_TRACE(exchanged ? "names exchanged" : "replaced");
        DropFixture f;
        settings::DRAG_ACTION_PLAIN.store(settings::DragAction::move);
        // Takes away reports left by earlier tests, so the single one expected below belongs to
        // this drop.
        files::take_op_feedback();
        const auto [ax, ay] = f.row_point(f.row_of("alpha"));
        f.drag_row("a_small.txt", ax, ay);
        if (exchanged) {
            // RENAME_EXCHANGE swaps the two names in one step, so both exist throughout. A check
            // that the path still exists would notice nothing; the file itself has to be
            // recognised.
            ASSERT_EQ(::renameat2(AT_FDCWD, (f.dir.path / "a_small.txt").c_str(), AT_FDCWD,
                                  (f.dir.path / "c_mid.txt").c_str(), RENAME_EXCHANGE),
                      0);
        } else {
            f.dir.write(".a.new", "saved anew");
            // Renaming over a_small.txt puts a different file under that name, as many editors do
            // when saving. The dragged file is gone, and the new one must not be moved in its
            // place.
            fs::rename(f.dir.path / ".a.new", f.dir.path / "a_small.txt");
        }
        EXPECT_TRUE(drop_dragged_files(*f.ui, W, H));
        ASSERT_TRUE(f.wakes.wait_for(1));
        const std::vector<files::OpFeedback> told = files::take_op_feedback();
        ASSERT_EQ(told.size(), 1u);
        if (exchanged) {
            EXPECT_EQ(told[0].done, 1u);
            EXPECT_EQ(test::read_file(f.dir.path / "alpha" / "c_mid.txt"), "1") << "the dragged file, under its new name";
            EXPECT_EQ(test::read_file(f.dir.path / "a_small.txt"), std::string(300, 'x'));
        } else {
            EXPECT_EQ(told[0].failed, 1u);
            ASSERT_EQ(told[0].why.changed.size(), 1u);
            EXPECT_EQ(told[0].why.changed[0].path, f.dir.path / "a_small.txt");
            EXPECT_EQ(test::read_file(f.dir.path / "a_small.txt"), "saved anew");
            EXPECT_FALSE(fs::exists(f.dir.path / "alpha" / "a_small.txt"));
        }
    }
}

// A folder dropped onto its own subfolder (shown in another pane) is offered no choice: every item
// would be refused, and the paste's report says at once that a folder cannot go into itself.
TEST(FileDrop, AFolderDroppedOntoItsOwnSubfolderOffersNoChoiceAndSaysWhy) {
    DropFixture f;
    settings::DRAG_ACTION_PLAIN.store(settings::DragAction::confirm);
    // Made before the second pane opens alpha, so that its listing already has the row "sub".
    f.dir.mkdir("alpha/sub");
    const std::uint32_t first = f.leaf().id;
    const std::uint32_t second = f.split();
    f.ui->panes.root.find_leaf(second)->tabs[0] = panes::Tab::open(f.text, f.dir.path / "alpha");
    f.settle();
    f.ui->panes.focused_leaf_id = first;
    files::take_op_feedback();
    const auto [sx, sy] = f.row_point(0, second);  // "sub", the other pane's first row
    f.drag_row("alpha", sx, sy);
    const auto t = f.target();
    // The subfolder still counts as a target while dragging, unlike the folder itself; the refusal
    // comes with the drop.
    ASSERT_TRUE(t);
    ASSERT_EQ(t->folder, f.dir.path / "alpha" / "sub");
    EXPECT_TRUE(drop_dragged_files(*f.ui, W, H));
    EXPECT_FALSE(f.ui->drop_choice.open);
    EXPECT_FALSE(f.ui->pending_drop);
    EXPECT_TRUE(f.ui->touched_folders.empty());
    // Read without waiting for a wake: the report, nothing done and one item failed, is there when
    // the drop returns.
    EXPECT_EQ(files::take_op_feedback(),
              (std::vector<files::OpFeedback>{{0, 1, files::OpFeedbackKind::pasted, 0, 0, 1}}));
    EXPECT_TRUE(fs::is_directory(f.dir.path / "alpha" / "sub"));
    EXPECT_FALSE(fs::exists(f.dir.path / "alpha" / "sub" / "alpha"));
}

TEST(FileDrop, CtrlCopiesAtOnceAsItsSettingSays) {
    DropFixture f;
    settings::DRAG_ACTION_CTRL.store(settings::DragAction::copy);
    // The plain setting is made to differ, so a drop that read the wrong one would open the popup
    // and fail below.
    settings::DRAG_ACTION_PLAIN.store(settings::DragAction::confirm);
    const auto [ax, ay] = f.row_point(f.row_of("beta"));
    f.drag_row("c_mid.txt", ax, ay, true);
    EXPECT_TRUE(drop_dragged_files(*f.ui, W, H));
    EXPECT_FALSE(f.ui->drop_choice.open);
    ASSERT_TRUE(f.wakes.wait_for(1));
    EXPECT_EQ(test::read_file(f.dir.path / "beta" / "c_mid.txt"), std::string(300, 'x'));
    EXPECT_TRUE(fs::exists(f.dir.path / "c_mid.txt"));
    // The source folder is listed for a copy too, although its content stays the same.
    EXPECT_EQ(f.ui->touched_folders, (std::vector<fs::path>{f.dir.path / "beta", f.dir.path}));
}

TEST(FileDrop, APressOffTheRowsOrOnCancelDropsNothing) {
    DropFixture f;
    settings::DRAG_ACTION_PLAIN.store(settings::DragAction::confirm);
    const auto [ax, ay] = f.row_point(f.row_of("alpha"));
    // Both rounds share one fixture, so the second drag also shows that the first dismissal left
    // nothing behind.
    for (int round = 0; round < 2; ++round) {
        f.drag_row("b_big.txt", ax, ay);
        drop_dragged_files(*f.ui, W, H);
        ASSERT_TRUE(f.ui->drop_choice.open);
        const auto [cx, cy] = f.popup_row(2);
        const float x = round == 0 ? 20.0f : cx, y = round == 0 ? 600.0f : cy;  // outside, then "Cancel"
        // True even for the press outside the popup: it closes the popup and is used up, instead
        // of acting on what lies there.
        EXPECT_TRUE(f.press_all(x, y));
        EXPECT_FALSE(f.ui->drop_choice.open);
        EXPECT_FALSE(f.ui->pending_drop);
        EXPECT_TRUE(f.ui->touched_folders.empty());
        EXPECT_EQ(f.sidebar_calls, 0);
    }
    EXPECT_TRUE(fs::exists(f.dir.path / "b_big.txt"));
    EXPECT_FALSE(fs::exists(f.dir.path / "alpha" / "b_big.txt"));
    EXPECT_EQ(f.wakes.count, 0) << "no operation ran";
}

TEST(FileDrop, AReleaseWithoutTargetOrBeforeTheDragStartedDropsThePaths) {
    DropFixture f;
    settings::DRAG_ACTION_PLAIN.store(settings::DragAction::move);
    // With the setting on move, a valid target would start the operation at once. The row of
    // b_big.txt stands for the folder the file is already in, so there is none.
    f.drag_row("a_small.txt", f.row_point(f.row_of("b_big.txt")).first, f.row_point(f.row_of("b_big.txt")).second);
    // True says that a started drag was ended here, not that files were dropped.
    EXPECT_TRUE(drop_dragged_files(*f.ui, W, H));
    EXPECT_FALSE(f.ui->drop_choice.open);
    EXPECT_TRUE(f.ui->dragged_paths.empty());
    const auto [x, y] = f.row_point(f.row_of("a_small.txt"));
    f.press(x, y, 5);
    EXPECT_FALSE(drop_dragged_files(*f.ui, W, H)) << "a click, not a drag";
    EXPECT_TRUE(f.ui->dragged_paths.empty());
    EXPECT_EQ(f.wakes.count, 0);
    EXPECT_TRUE(fs::exists(f.dir.path / "a_small.txt"));
}

TEST(FileDrop, ADragEndedWithoutItsReleaseDropsNothingLater) {
    DropFixture f;
    settings::DRAG_ACTION_PLAIN.store(settings::DragAction::move);
    f.drag_row("a_small.txt", f.row_point(f.row_of("b_big.txt")).first, f.row_point(f.row_of("b_big.txt")).second + 40);
    EXPECT_TRUE(f.ui->drop_gesture());  // the window lost the focus
    EXPECT_FALSE(f.ui->gesture.active());
    EXPECT_TRUE(f.ui->dragged_paths.empty());
    // The first call reported that it ended a gesture; the second finds none and says so.
    EXPECT_FALSE(f.ui->drop_gesture());
    // The button's release may still arrive after the focus was lost. With the gesture and its
    // paths gone, it has nothing to drop.
    EXPECT_FALSE(drop_dragged_files(*f.ui, W, H));
    EXPECT_FALSE(f.ui->drop_choice.open);
    EXPECT_EQ(f.wakes.count, 0);
    EXPECT_TRUE(fs::exists(f.dir.path / "a_small.txt"));
}

TEST(FileDrop, ApplyingALayoutClosesThePopupAndForgetsTheDrop) {
    DropFixture f;
    settings::DRAG_ACTION_PLAIN.store(settings::DragAction::confirm);
    const auto [ax, ay] = f.row_point(f.row_of("alpha"));
    f.drag_row("a_small.txt", ax, ay);
    drop_dragged_files(*f.ui, W, H);
    ASSERT_TRUE(f.ui->drop_choice.open);
    // The window's own arrangement is applied back to it, so the popup closes because a layout is
    // applied, not because the panes differ.
    apply_layout(*f.ui, capture_workspace(f.ui->panes), f.text);
    EXPECT_FALSE(f.ui->drop_choice.open);
    EXPECT_FALSE(f.ui->pending_drop);
    // Unlike a dismissal by Cancel or by a press outside, which empties this list.
    EXPECT_EQ(f.ui->touched_folders.size(), 2u) << "left for the change report";
}

TEST(FileDrop, ALanguageChangeRelabelsThePopup) {
    DropFixture f;
    // The fixture puts back the drag settings but not the language, so this test keeps and
    // restores it by hand.
    const auto saved = settings::LANGUAGE.load();
    settings::LANGUAGE.store(0);
    // The popup holds its labels as prepared text. Storing the language does not change them until
    // this call makes them again.
    f.ui->relabel_language(f.text);
    EXPECT_EQ(f.ui->drop_choice.labels[1].text, "移动到这里");
    settings::LANGUAGE.store(1);
    f.ui->relabel_language(f.text);
    EXPECT_EQ(f.ui->drop_choice.labels[1].text, "Move here");
    settings::LANGUAGE.store(saved);
}

TEST(TabDrag, ReleasedOnThePanesRightEdgeSplitsItAndFocusesTheNewPane) {
    DropFixture f;
    // A second tab is added so that the old pane still has one when the dragged tab leaves.
    f.ui->panes.new_tab_here(f.text, f.ui->job_links());
    f.settle();
    ASSERT_EQ(f.leaf().tabs.size(), 2u);
    const std::uint32_t id = f.leaf().id;
    const panes::LeafRect r = f.rect(id);
    const auto [tx, ty] = f.tab_point(id, 1);
    f.press(tx, ty, 0);
    ASSERT_EQ(f.ui->gesture.kind, kGestureTabPress);
    // 20 pixels inside the right edge at half height: clear of the tab strip, near enough to the
    // edge to ask for a split.
    f.move(r.x + r.w - 20, r.y + r.h / 2);
    EXPECT_FALSE(tab_drop(*f.ui, W, H)) << "not over the strip";
    finish_gesture(*f.ui, f.text, W, H);
    // The root was a single pane and is now a split. The old pane keeps its id as the first half,
    // and the new one is the second, on the side of the release.
    const panes::PaneSplit* s = f.ui->panes.root.as_split();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->orientation, panes::SplitOrientation::Horizontal);
    EXPECT_EQ(s->first->as_leaf()->id, id);
    EXPECT_EQ(s->first->as_leaf()->tabs.size(), 1u);
    EXPECT_EQ(f.ui->panes.focused_leaf_id, s->second->as_leaf()->id);
    EXPECT_EQ(s->second->as_leaf()->tabs.size(), 1u);
}

}  // namespace
}  // namespace folvin::app
