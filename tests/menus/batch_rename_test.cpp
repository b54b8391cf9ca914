// Batch rename: the pattern and replacement rules, the preview's statuses on real files (with the two
// fixtures that used to lose data: a staying file and a distinct file differing in case), swaps, hand
// names, applying with its undo, and the bar's layout.
#include <gtest/gtest.h>

#include "files/listing.h"
#include "files/op_feedback.h"
#include "files/op_wait.h"
#include "files/tags.h"
#include "files/undo.h"
#include "menus/batch_rename.h"
#include "settings/i18n.h"
#include "support/temp_dir.h"
#include "ui/fake_labels.h"
#include "ui/layout_metrics.h"

namespace folvin::menus {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

const ui::TextShaper kShaper([](std::string_view s) { return test::fake_label(s); });

TEST(BatchPatternRules, ReplacementTable) {
    struct Case {
        const char* pattern;
        const char* replacement;
        const char* name;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"txt$", "md", "a.txt", "a.md"},
        {"^(.*)[.]jpg$", "${1}_old.jpg", "cat.jpg", "cat_old.jpg"},
        {"^(.*)[.]jpg$", "$1_old.jpg", "cat.jpg", ".jpg"},  // the group named "1_old" does not exist
        {"", "x", "ab", "xaxbx"},
        {"(?<stem>[a-z]+)\\.txt", "${stem}.md", "notes.txt", "notes.md"},
        {"(?<stem>[a-z]+)\\.txt", "new_$stem_x.md", "notes.txt", "new_.md"},  // the longest run: "stem_x"
        {"(?<stem>[a-z]+)_(?<n>\\d+)", "$n-$stem", "photo_12", "12-photo"},
        {"(a)|(b)", "[$2]", "ab", "[][b]"},  // a group that did not take part inserts nothing
        {"a", "$$", "banana", "b$n$n$"},
        {"a", "$", "ab", "$b"},              // a lone dollar stays
        {"(?i)A", "o", "Aa", "oo"},          // the i flag
        {"A", "o", "Aa", "oa"},              // case-sensitive otherwise
        {"é", "e", "café", "cafe"},          // Unicode-aware
        {"[(?<x>)]", "-", "(?<x>)", "------"},  // inside a class nothing is rewritten
        {"a*", "-", "baaa", "-b-"},          // no empty match right after a match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.replacement);
        const BatchPattern p = BatchPattern::compile(c.pattern);
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(replace_all(p, c.name, c.replacement), c.want);
    }
    EXPECT_FALSE(BatchPattern::compile("(").ok());
    EXPECT_FALSE(BatchPattern::compile("(?<=a)b").ok()) << "no look-around";
    EXPECT_EQ(rewrite_named_groups("(?<a>x)\\(?<b>[(?<c>)]"), "(?P<a>x)\\(?<b>[(?<c>)]");
}

class BatchRename : public ::testing::Test {
protected:
    void SetUp() override {
        settings::LANGUAGE = 1;
        files::take_undo_records();
        files::take_op_feedback();
        files::TAG_STORE.write(files::TagStore::make_default());
    }

    std::vector<std::pair<std::string, fs::path>> targets(const TempDir& d, std::vector<std::string> names) {
        std::vector<std::pair<std::string, fs::path>> out;
        for (auto& n : names) out.emplace_back(n, d.path / n);
        return out;
    }
    BatchRenameDialog dialog(const TempDir& d, std::vector<std::string> names, std::string_view pattern,
                             std::string_view replacement) {
        auto dlg = make_batch_rename_dialog(targets(d, std::move(names)), std::nullopt, 1, 1, kShaper);
        EXPECT_TRUE(dlg);
        dlg->pattern_field.insert(pattern, kShaper);
        dlg->replacement_field.insert(replacement, kShaper);
        update_batch_rename_preview(*dlg, kShaper);
        return std::move(*dlg);
    }
    static std::vector<RenameStatusKind> kinds(const BatchRenameDialog& d) {
        std::vector<RenameStatusKind> out;
        for (const auto& r : d.rows) out.push_back(r.status.kind);
        return out;
    }
};

using K = RenameStatusKind;

TEST_F(BatchRename, PreviewStatusesAndStatusLine) {
    TempDir d;
    for (auto n : {"a.txt", "b.txt", "c.log", "keep.md"}) d.write(n, n);
    auto dlg = dialog(d, {"a.txt", "b.txt"}, "txt$", "md");
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::will_rename, K::will_rename}));
    EXPECT_EQ(dlg.status_label.text, "2 items · 2 to rename · no conflicts");
    EXPECT_EQ(dlg.rows[0].label.text, "a.md");
    EXPECT_TRUE(batch_rename_can_apply(dlg));

    // Two rows wanting one name: both in conflict.
    dlg = dialog(d, {"a.txt", "b.txt"}, ".*", "same");
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::conflict, K::conflict}));
    EXPECT_EQ(dlg.status_label.text, "2 items · 2 conflicts");
    EXPECT_FALSE(batch_rename_can_apply(dlg));

    // A name taken by a file outside the rows.
    dlg = dialog(d, {"a.txt"}, "a.txt", "keep.md");
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::conflict}));

    // An invalid name is shown as not valid but not counted as a conflict; the rest can be applied.
    dlg = dialog(d, {"a.txt", "c.log"}, "^a.txt$|log$", "x/y");
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::invalid, K::invalid}));
    dlg = dialog(d, {"a.txt", "c.log"}, "^a\\.txt$", "z/z");
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::invalid, K::unchanged}));
    EXPECT_FALSE(dlg.rows[0].valid);
    EXPECT_TRUE(dlg.rows[0].changed);
    EXPECT_EQ(dlg.conflicts, 0u);

    // A bad pattern: every row unchanged, "Bad regex", nothing to apply.
    dlg = dialog(d, {"a.txt", "b.txt"}, "(", "x");
    EXPECT_TRUE(dlg.bad_pattern);
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::unchanged, K::unchanged}));
    EXPECT_EQ(dlg.status_label.text, "Bad regex");
    settings::LANGUAGE = 0;
    update_batch_rename_preview(dlg, kShaper);
    EXPECT_EQ(dlg.status_label.text, "正则错误");
    dlg.pattern_field.clear(kShaper);
    dlg.pattern_field.insert("txt$", kShaper);
    dlg.replacement_field.clear(kShaper);
    dlg.replacement_field.insert("md", kShaper);
    update_batch_rename_preview(dlg, kShaper);
    EXPECT_EQ(dlg.status_label.text, "2 项 · 改 2 · 无冲突");
}

// The status line counts in English with the singular for one: "1 item", "1 conflict".
TEST_F(BatchRename, TheStatusLineSaysItemAndConflictForOne) {
    TempDir d;
    for (auto n : {"a.txt", "b.txt", "keep.md"}) d.write(n, n);
    struct Case {
        std::vector<std::string> names;
        const char* pattern;
        const char* replacement;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {{"a.txt"}, "txt$", "md", "1 item · 1 to rename · no conflicts", "1 项 · 改 1 · 无冲突"},
        {{"a.txt"}, "a.txt", "keep.md", "1 item · 1 conflict", "1 项 · 1 冲突"},
        {{"a.txt", "b.txt"}, "^a.txt$", "keep.md", "2 items · 1 conflict", "2 项 · 1 冲突"},
        {{"a.txt", "b.txt"}, "^a", "c", "2 items · 1 to rename · no conflicts", "2 项 · 改 1 · 无冲突"},
        {{"a.txt", "b.txt"}, "zzz", "y", "2 items · 0 to rename · no conflicts", "2 项 · 改 0 · 无冲突"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        auto dlg = dialog(d, c.names, c.pattern, c.replacement);
        EXPECT_EQ(dlg.status_label.text, c.english);
        settings::LANGUAGE = 0;
        update_batch_rename_preview(dlg, kShaper);
        EXPECT_EQ(dlg.status_label.text, c.chinese);
        settings::LANGUAGE = 1;
    }
}

// A row that keeps its name keeps holding it: another row may not take it (the old rule counted any
// row's source as free and the rename then failed or, with replacing renames, lost the file).
TEST_F(BatchRename, AStayingFileKeepsItsNameAndNothingIsLost) {
    TempDir d;
    d.write("a.txt", "A");
    d.write("b.txt", "B");
    // a.txt → b.txt while b.txt (also selected) stays as it is.
    auto dlg = dialog(d, {"a.txt", "b.txt"}, "^a", "b");
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::conflict, K::unchanged}));
    EXPECT_FALSE(run_batch_rename(dlg, kShaper));
    EXPECT_EQ(read_file(d.path / "a.txt"), "A");
    EXPECT_EQ(read_file(d.path / "b.txt"), "B");
}

// The renames apply to the items as they were picked: a name that another file took since (saved anew
// under it) is left alone, its rename fails and the report names it; the other renames are made.
TEST_F(BatchRename, AnItemReplacedSinceItWasPickedIsNotRenamed) {
    TempDir d;
    d.write("a.txt", "A");
    d.write("b.txt", "B");
    auto dlg = dialog(d, {"a.txt", "b.txt"}, "txt$", "md");
    const auto listed = files::list_location(d.path, files::ListingOptions{});
    ASSERT_TRUE(listed);
    for (const files::FileEntry& e : *listed) dlg.picked.push_back(files::picked_row(e));
    d.write(".a.new", "saved anew");
    fs::rename(d.path / ".a.new", d.path / "a.txt");
    files::take_op_feedback();
    const auto outcome = run_batch_rename(dlg, kShaper);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->done, (std::vector<files::RenamePair>{{d.path / "b.txt", d.path / "b.md"}}));
    EXPECT_EQ(read_file(d.path / "a.txt"), "saved anew");
    EXPECT_FALSE(fs::exists(d.path / "a.md"));
    const std::vector<files::OpFeedback> told = files::take_op_feedback();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].done, 1u);
    EXPECT_EQ(told[0].failed, 1u);
    ASSERT_EQ(told[0].why.changed.size(), 1u);
    EXPECT_EQ(told[0].why.changed[0].path, d.path / "a.txt");
}

// On Linux names differ by case: a.txt → A.txt where a distinct A.txt exists is a conflict, not the
// file making room for itself; a case-only rename of the file itself is allowed.
TEST_F(BatchRename, ADistinctFileDifferingInCaseIsAConflictAndACaseOnlyRenameIsAllowed) {
    TempDir d;
    d.write("a.txt", "lower");
    d.write("A.txt", "upper");
    auto dlg = dialog(d, {"a.txt"}, "a", "A");
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::conflict}));
    EXPECT_FALSE(run_batch_rename(dlg, kShaper));
    EXPECT_EQ(read_file(d.path / "a.txt"), "lower");
    EXPECT_EQ(read_file(d.path / "A.txt"), "upper");

    TempDir e;
    e.write("note.txt", "n");
    dlg = dialog(e, {"note.txt"}, "note", "Note");
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::will_rename}));
    ASSERT_TRUE(run_batch_rename(dlg, kShaper));
    EXPECT_EQ(read_file(e.path / "Note.txt"), "n");
    EXPECT_FALSE(fs::exists(e.path / "note.txt"));
}

// A chain of rows, each taking the next one's name: it goes whole when its end is free, and falls
// whole, each row once the one after it has, when its end is taken by a file that stays (whatever
// the order of the rows).
TEST_F(BatchRename, AChainGoesWholeWhenItsEndIsFreeAndFallsWholeWhenItIsTaken) {
    TempDir d;
    constexpr int kRows = 40;
    std::vector<std::string> names;
    for (int i = 0; i < kRows; ++i) names.push_back("f" + std::to_string(100 + i));
    for (const auto& n : names) d.write(n, n);
    d.write("kept", "kept");
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "rows in reverse" : "rows in order");
        std::vector<std::string> order = names;
        if (reversed) std::reverse(order.begin(), order.end());
        auto dlg = *make_batch_rename_dialog(targets(d, order), std::nullopt, 1, 1, kShaper);
        auto hand = [&](const std::string& last) {
            for (auto& r : dlg.rows) {
                const auto at = std::find(names.begin(), names.end(), r.old_name) - names.begin();
                r.manual_name = at + 1 < kRows ? names[static_cast<std::size_t>(at + 1)] : last;
            }
            update_batch_rename_preview(dlg, kShaper);
        };
        hand("free");
        EXPECT_EQ(kinds(dlg), std::vector<K>(kRows, K::will_rename));
        EXPECT_EQ(dlg.status_label.text, "40 items · 40 to rename · no conflicts");
        hand("kept");
        EXPECT_EQ(kinds(dlg), std::vector<K>(kRows, K::conflict));
        EXPECT_EQ(dlg.status_label.text, "40 items · 40 conflicts");
        // The row at the end keeps its name: the rest of the chain still falls on it.
        for (auto& r : dlg.rows)
            if (r.old_name == names.back()) r.manual_name.reset();
        update_batch_rename_preview(dlg, kShaper);
        EXPECT_EQ(dlg.conflicts, std::uint64_t{kRows - 1});
        EXPECT_EQ(dlg.to_rename, 0u);
    }
}

// A name that is not UTF-8 has a row marked "can't be renamed here", counted in the status line; the
// pattern, a hand name and Apply leave it alone while the other rows are renamed.
TEST_F(BatchRename, NamesThatAreNotUtf8AreCountedAndMarked) {
    TempDir d;
    const std::string bad = "bad\xff.txt";
    d.write(bad, "B");
    d.write("good.txt", "G");
    auto dlg = dialog(d, {bad, "good.txt"}, "txt$", "md");
    ASSERT_EQ(dlg.rows.size(), 2u);
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::unsupported, K::will_rename}));
    EXPECT_TRUE(dlg.rows[0].changed);
    EXPECT_FALSE(dlg.rows[0].valid);
    EXPECT_EQ(dlg.rows[0].label.text, "bad\uFFFD.txt — can't be renamed here");
    EXPECT_EQ(dlg.unsupported, 1u);
    EXPECT_EQ(dlg.status_label.text, "2 items · 1 to rename · no conflicts · 1 can't be renamed here");
    EXPECT_FALSE(open_batch_rename_row_editor(dlg, d.path / bad, kShaper)) << "no hand name for it";
    // A bad pattern still marks it.
    dlg.pattern_field.insert("(", kShaper);
    update_batch_rename_preview(dlg, kShaper);
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::unsupported, K::unchanged}));
    EXPECT_TRUE(dlg.rows[0].changed);
    settings::LANGUAGE = 0;
    dlg.pattern_field.delete_backward(kShaper);
    update_batch_rename_preview(dlg, kShaper);
    EXPECT_EQ(dlg.status_label.text, "2 项 · 改 1 · 无冲突 · 1 项无法在此重命名");
    EXPECT_EQ(dlg.rows[0].label.text, "bad\uFFFD.txt — 无法在此重命名");
    settings::LANGUAGE = 1;
    ASSERT_TRUE(run_batch_rename(dlg, kShaper));
    EXPECT_EQ(read_file(d.path / bad), "B");
    EXPECT_EQ(read_file(d.path / "good.md"), "G");
    // With conflicts too.
    d.write("x.txt", "X");
    dlg = dialog(d, {bad, "good.md", "x.txt"}, ".*", "same");
    EXPECT_EQ(dlg.status_label.text, "3 items · 2 conflicts · 1 can't be renamed here");
    // Only such names: the dialog opens and says so.
    dlg = dialog(d, {bad}, "", "");
    EXPECT_EQ(dlg.status_label.text, "1 item · 0 to rename · no conflicts · 1 can't be renamed here");
}

TEST_F(BatchRename, ASwapWithHandNamesCompletesAndUndoesAsOneStep) {
    TempDir d;
    d.write("a", "A");
    d.write("b", "B");
    auto dlg = *make_batch_rename_dialog(targets(d, {"a", "b"}), std::nullopt, 1, 1, kShaper);
    ASSERT_TRUE(open_batch_rename_row_editor(dlg, d.path / "a", kShaper));
    dlg.row_editor->field.select_all();
    dlg.row_editor->insert(" b ", kShaper);
    ASSERT_TRUE(commit_batch_rename_row(dlg, kShaper));
    EXPECT_EQ(dlg.rows[0].manual_name, "b") << "trimmed";
    open_batch_rename_row_editor(dlg, d.path / "b", kShaper);
    dlg.row_editor->field.select_all();
    dlg.row_editor->insert("a", kShaper);
    commit_batch_rename_row(dlg, kShaper);
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::will_rename, K::will_rename}));
    auto out = run_batch_rename(dlg, kShaper);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->done.size(), 2u);
    EXPECT_EQ(read_file(d.path / "a"), "B");
    EXPECT_EQ(read_file(d.path / "b"), "A");
    auto fb = files::take_op_feedback();
    ASSERT_EQ(fb.size(), 1u);
    EXPECT_EQ(fb[0], (files::OpFeedback{2, 0, files::OpFeedbackKind::renamed, 0, fb[0].undo_serial}));
    // The toast's Undo names the rename's own undo record.
    test::WakeCounter w;
    ASSERT_NE(fb[0].undo_serial, 0u);
    ASSERT_TRUE(files::undo_file_op(fb[0].undo_serial, w.fn()));
    ASSERT_TRUE(w.wait_for(1));
    EXPECT_EQ(read_file(d.path / "a"), "A");
    EXPECT_EQ(read_file(d.path / "b"), "B");
    // A hand name equal to the old name is no hand name.
    open_batch_rename_row_editor(dlg, d.path / "a", kShaper);
    dlg.row_editor->field.select_all();
    dlg.row_editor->insert("a", kShaper);
    commit_batch_rename_row(dlg, kShaper);
    EXPECT_FALSE(dlg.rows[0].manual_name);
}

// Rows of a folder and of files inside it (Select All over opened folders): every row is renamed, the
// folder after its contents, and the one undo step gives every name back.
TEST_F(BatchRename, AFolderAndTheFilesInItAreAllRenamedAndUndoneAsOneStep) {
    TempDir d;
    d.write("s1/a1.txt", "a1");
    d.write("s1/b2.txt", "b2");
    d.write("s1/in1/c1.txt", "c1");
    d.write("top1.txt", "top");
    std::vector<std::pair<std::string, fs::path>> rows;
    for (const char* p : {"s1", "s1/a1.txt", "s1/b2.txt", "s1/in1", "s1/in1/c1.txt", "top1.txt"})
        rows.emplace_back(fs::path(p).filename().string(), d.path / p);
    auto dlg = *make_batch_rename_dialog(rows, std::nullopt, 1, 1, kShaper);
    dlg.pattern_field.insert("1", kShaper);
    dlg.replacement_field.insert("X", kShaper);
    update_batch_rename_preview(dlg, kShaper);
    EXPECT_EQ(kinds(dlg), (std::vector<K>{K::will_rename, K::will_rename, K::unchanged, K::will_rename,
                                          K::will_rename, K::will_rename}));
    EXPECT_EQ(dlg.status_label.text, "6 items · 5 to rename · no conflicts");
    auto out = run_batch_rename(dlg, kShaper);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->done.size(), 5u);
    EXPECT_EQ(out->failed, 0u);
    EXPECT_EQ(read_file(d.path / "sX/aX.txt"), "a1");
    EXPECT_EQ(read_file(d.path / "sX/b2.txt"), "b2");
    EXPECT_EQ(read_file(d.path / "sX/inX/cX.txt"), "c1");
    EXPECT_EQ(read_file(d.path / "topX.txt"), "top");
    EXPECT_FALSE(fs::exists(d.path / "s1"));
    auto records = files::take_undo_records();
    ASSERT_EQ(records.size(), 1u) << "one undo step";
    files::push_undo_record(std::move(records[0]));
    test::WakeCounter w;
    ASSERT_TRUE(files::undo_last_file_op(w.fn()));
    ASSERT_TRUE(w.wait_for(1));
    EXPECT_EQ(read_file(d.path / "s1/a1.txt"), "a1");
    EXPECT_EQ(read_file(d.path / "s1/b2.txt"), "b2");
    EXPECT_EQ(read_file(d.path / "s1/in1/c1.txt"), "c1");
    EXPECT_EQ(read_file(d.path / "top1.txt"), "top");
    EXPECT_FALSE(fs::exists(d.path / "sX"));
    EXPECT_FALSE(fs::exists(d.path / "topX.txt"));
}

TEST_F(BatchRename, RowsFollowTheTargetsAndKeepHandNames) {
    TempDir d;
    for (auto n : {"a", "b", "c"}) d.write(n, n);
    auto dlg = *make_batch_rename_dialog(targets(d, {"a", "b"}), std::nullopt, 1, 1, kShaper);
    dlg.rows[1].manual_name = "bee";
    EXPECT_FALSE(sync_batch_rename_rows(dlg, targets(d, {"b", "a"}), 0, kShaper)) << "the same set";
    ASSERT_TRUE(sync_batch_rename_rows(dlg, targets(d, {"a", "b", "c"}), 0, kShaper));
    ASSERT_EQ(dlg.rows.size(), 3u);
    EXPECT_EQ(dlg.rows[1].manual_name, "bee");
    EXPECT_EQ(dlg.total, 3u);
    ASSERT_TRUE(sync_batch_rename_rows(dlg, targets(d, {"b"}), 0, kShaper));
    ASSERT_EQ(dlg.rows.size(), 1u);
    EXPECT_EQ(dlg.rows[0].manual_name, "bee");
    EXPECT_FALSE(make_batch_rename_dialog({}, std::nullopt, 1, 1, kShaper));
}

// The folder listed again (a file appeared, one went): the rows stay by path with their hand names,
// the gone file's row goes, and the preview sees the new file, whether the reload kept the selection
// or not. After it, the rows follow the selection again.
TEST_F(BatchRename, ANewListingKeepsTheRowsOfThePathsStillThere) {
    TempDir d;
    for (auto n : {"a.txt", "b.txt", "c.txt"}) d.write(n, n);
    for (bool selection_kept : {true, false}) {
        SCOPED_TRACE(selection_kept ? "the reload kept the selection" : "the reload cleared it");
        auto dlg = *make_batch_rename_dialog(targets(d, {"a.txt", "b.txt", "c.txt"}), std::nullopt, 1, 1, kShaper);
        dlg.listing = 10;
        dlg.pattern_field.insert("txt$", kShaper);
        dlg.replacement_field.insert("md", kShaper);
        ASSERT_TRUE(open_batch_rename_row_editor(dlg, d.path / "b.txt", kShaper));
        dlg.row_editor->field.select_all();
        dlg.row_editor->insert("bee.md", kShaper);
        commit_batch_rename_row(dlg, kShaper);
        EXPECT_EQ(dlg.status_label.text, "3 items · 3 to rename · no conflicts");

        // On disk: c.txt goes, a.md (a's new name) comes.
        fs::rename(d.path / "c.txt", d.path / "c.keep");
        d.write("a.md", "taken");
        ASSERT_TRUE(sync_batch_rename_rows(
            dlg, selection_kept ? targets(d, {"a.txt", "b.txt"}) : targets(d, {}), 11, kShaper));
        ASSERT_EQ(dlg.rows.size(), 2u);
        EXPECT_EQ(dlg.rows[0].path, d.path / "a.txt");
        EXPECT_EQ(dlg.rows[1].manual_name, "bee.md");
        EXPECT_EQ(kinds(dlg), (std::vector<K>{K::conflict, K::will_rename}));
        EXPECT_EQ(dlg.status_label.text, "2 items · 1 conflict");
        EXPECT_EQ(dlg.row_of((d.path / "b.txt").native())->label.text, "bee.md");
        EXPECT_FALSE(dlg.row_of((d.path / "c.txt").native()));
        EXPECT_FALSE(sync_batch_rename_rows(
            dlg, selection_kept ? targets(d, {"a.txt", "b.txt"}) : targets(d, {}), 11, kShaper))
            << "nothing changed since";
        // The user selects b.txt alone: the rows follow, b's hand name stays.
        ASSERT_TRUE(sync_batch_rename_rows(dlg, targets(d, {"b.txt"}), 11, kShaper));
        ASSERT_EQ(dlg.rows.size(), 1u);
        EXPECT_EQ(dlg.rows[0].manual_name, "bee.md");
        fs::rename(d.path / "c.keep", d.path / "c.txt");
        fs::remove(d.path / "a.md");
    }
}

// A file renamed by another program while the dialog is open keeps its row under its new name: the
// pattern's proposal follows the new name, a hand-typed name stays, the row editor goes along, and Apply
// renames the file from where it is now. Rows of a renamed folder's files follow it too.
TEST_F(BatchRename, ARowFollowsItsFileRenamedElsewhere) {
    TempDir d;
    for (auto n : {"a.txt", "b.txt", "box/c.txt"}) d.write(n, n);
    auto dlg = *make_batch_rename_dialog(
        {{"a.txt", d.path / "a.txt"}, {"b.txt", d.path / "b.txt"}, {"c.txt", d.path / "box/c.txt"}}, std::nullopt, 1, 1,
        kShaper);
    dlg.pattern_field.insert("txt$", kShaper);
    dlg.replacement_field.insert("md", kShaper);
    ASSERT_TRUE(open_batch_rename_row_editor(dlg, d.path / "a.txt", kShaper));
    fs::rename(d.path / "b.txt", d.path / "bb.txt");
    fs::rename(d.path / "box", d.path / "crate");
    const std::vector<files::RenamePair> moved = {{d.path / "b.txt", d.path / "bb.txt"}, {d.path / "box", d.path / "crate"}};
    ASSERT_TRUE(follow_batch_rename_moves(dlg, panes::PathMoves(moved), kShaper));
    ASSERT_EQ(dlg.rows.size(), 3u);
    EXPECT_EQ(dlg.rows[1].path, d.path / "bb.txt");
    EXPECT_EQ(dlg.rows[1].old_name, "bb.txt");
    EXPECT_EQ(dlg.rows[1].status, (RenameStatus{K::will_rename, "bb.md"}));
    EXPECT_EQ(dlg.rows[2].path, d.path / "crate/c.txt");
    EXPECT_EQ(dlg.rows[2].old_name, "c.txt") << "its own name did not change";
    EXPECT_TRUE(dlg.row_of((d.path / "bb.txt").native()));
    EXPECT_FALSE(dlg.row_of((d.path / "b.txt").native()));
    EXPECT_EQ(dlg.row_editor->target, d.path / "a.txt");
    EXPECT_FALSE(follow_batch_rename_moves(dlg, panes::PathMoves(moved), kShaper)) << "nothing of the old paths is left";
    dlg.row_editor.reset();
    ASSERT_TRUE(run_batch_rename(dlg, kShaper));
    EXPECT_EQ(read_file(d.path / "bb.md"), "b.txt");
    EXPECT_EQ(read_file(d.path / "a.md"), "a.txt");
    EXPECT_EQ(read_file(d.path / "crate/c.md"), "box/c.txt");
}

TEST(BatchRenameBar, LayoutFromTheLeafSize) {
    const float bar = ui::bar_height();
    const BatchRenameBarLayout l = batch_rename_bar_layout(600, 400, 1, 100);
    EXPECT_FLOAT_EQ(l.y0, 400 - bar - 30);
    EXPECT_FLOAT_EQ(l.apply_x, 532);
    EXPECT_FLOAT_EQ(l.cancel_x, 466);
    EXPECT_FLOAT_EQ(l.status_x, 356);
    EXPECT_FLOAT_EQ(l.field_w, (346 - 38) / 2.0f);
    EXPECT_FLOAT_EQ(l.arrow_x, 23 + l.field_w);
    EXPECT_FLOAT_EQ(l.replacement_x, 38 + l.field_w);
    EXPECT_EQ(batch_rename_bar_hit(l, 540, l.y0 + 10), BatchBarHit::apply);
    EXPECT_EQ(batch_rename_bar_hit(l, 470, l.y0 + 10), BatchBarHit::cancel);
    EXPECT_EQ(batch_rename_bar_hit(l, 20, l.y0 + 10), BatchBarHit::pattern);
    EXPECT_EQ(batch_rename_bar_hit(l, l.replacement_x + 5, l.y0 + 10), BatchBarHit::replacement);
    EXPECT_EQ(batch_rename_bar_hit(l, 400, l.y0 + 2), BatchBarHit::bar);
    EXPECT_EQ(batch_rename_bar_hit(l, 400, l.y0 - 1), BatchBarHit::none);
    EXPECT_FLOAT_EQ(l.status_w, 100);
    EXPECT_FLOAT_EQ(l.height, 30);
    EXPECT_FLOAT_EQ(batch_rename_bar_height(600), 30);
    // A very narrow leaf gives the fields a line of their own, as wide as the leaf allows, above the
    // buttons, with no room left for the status line; with the bottom bar hidden the bar sits at the
    // bottom.
    const BatchRenameBarLayout n = batch_rename_bar_layout(150, 300, 0, 200);
    EXPECT_FLOAT_EQ(n.height, 60);
    EXPECT_FLOAT_EQ(batch_rename_bar_height(150), 60);
    EXPECT_FLOAT_EQ(n.field_w, (150 - 46) / 2.0f);
    EXPECT_FLOAT_EQ(n.y0, 240);
    EXPECT_FLOAT_EQ(n.fields_y, 243);
    EXPECT_FLOAT_EQ(n.buttons_y, 274);
    EXPECT_FLOAT_EQ(n.status_w, 0);
    EXPECT_EQ(batch_rename_bar_hit(n, 20, 250), BatchBarHit::pattern);
    EXPECT_EQ(batch_rename_bar_hit(n, n.apply_x + 5, 280), BatchBarHit::apply);
}

// A pane of the smallest window with two panes side by side (231 px): the fields take the bar's first
// line, wide enough for a name, and the status line (cut) and the buttons its second.
TEST(BatchRenameBar, APaneOfTheSmallestWindowGivesTheFieldsALineOfTheirOwn) {
    const BatchRenameBarLayout l = batch_rename_bar_layout(231, 308, 1, 240);
    EXPECT_FLOAT_EQ(l.height, 60);
    EXPECT_GE(l.field_w, 80);
    EXPECT_LE(l.replacement_x + l.field_w, 231 - 8 + 0.01f) << "the replacement field runs out of the pane";
    EXPECT_GE(l.buttons_y, l.fields_y + l.field_h) << "the buttons lie on the fields' line";
    EXPECT_GE(l.status_baseline - 14, l.fields_y + l.field_h) << "the status line lies on the fields' line";
    EXPECT_LE(l.status_x + l.status_w, l.cancel_x - 10 + 0.01f) << "the status line runs into Cancel";
    EXPECT_GT(l.status_w, 40);
}

// Half of the default window (two panes side by side) with a long status line: the fields keep a
// usable width, and the status line starts after them and ends before Cancel.
TEST(BatchRenameBar, NarrowLeafKeepsTheFieldsAndCutsTheStatusLine) {
    struct Case {
        float leaf_w, status_w;
    };
    for (const Case k : {Case{440, 240}, Case{440, 60}, Case{300, 240}, Case{520, 300}}) {
        SCOPED_TRACE(k.leaf_w);
        const BatchRenameBarLayout l = batch_rename_bar_layout(k.leaf_w, 400, 1, k.status_w);
        EXPECT_GE(l.field_w, std::min(80.0f, (l.cancel_x - 58) / 2));
        // On one line the status line starts after the fields; on two it has the second to itself.
        if (l.height == 30) {
            EXPECT_GE(l.status_x, l.replacement_x + l.field_w + 10) << "the status line lies under a field";
        }
        EXPECT_LE(l.status_x + l.status_w, l.cancel_x - 10 + 0.01f) << "the status line runs into Cancel";
        if (k.leaf_w >= 400) {
            EXPECT_GT(l.status_w, 0);
        }
    }
    // Where the whole line fits beside wide fields, nothing is cut.
    EXPECT_FLOAT_EQ(batch_rename_bar_layout(440, 400, 1, 60).status_w, 60);
}

}  // namespace
}  // namespace folvin::menus
