// The toasts of operation feedback, installation outcomes and update checks, in both languages.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "app/glue/result_slots.h"
#include "settings/settings_values.h"

namespace folvin::test {
namespace {

using app::ToastSpec;
using files::OpFeedbackKind;
using ui::ToastKind;

// Checks how results of file operations, interrupted operations, setup and update checks turn into
// toast text, colour and button. Most tests fill a plain result struct by hand, pass it to a
// function of app and compare the returned ToastSpec, so no file is touched and no window is
// needed. The wording depends on the process-wide LANGUAGE setting, which this guard switches and
// puts back when its scope ends. A guard therefore has to be alive before the function under test
// is called, and the text has to be fetched again after a switch.
struct Language {
    std::uint8_t value;
    // The member is initialised before the body runs, so the old language is read before the new
    // one is stored. Guards may nest: with the setting at 1, an inner guard for 0 saves 1 and puts
    // it back when it ends.
    explicit Language(std::uint8_t v) : value(settings::LANGUAGE.load()) { settings::LANGUAGE.store(v); }
    ~Language() { settings::LANGUAGE.store(value); }
};

constexpr std::uint8_t kEnglish = 1, kChinese = 0;
constexpr std::uint8_t kNone = ui::kNoToastAction;

// One row of the table below: the counts go in, and the text in both languages, the colour and the
// button come out. The colour and the button do not depend on the language, so they are given
// once.
struct FeedbackCase {
    OpFeedbackKind kind;
    std::uint64_t done, failed;
    const char* zh;
    const char* en;
    ToastKind toast;
    std::uint8_t action;
    std::uint64_t serial = 7;  // of the undo record the operation left
};

// A failure toast's texts.
struct FailureCase {
    // Text members are std::string here, not const char* as in FeedbackCase, because many
    // expectations are joined at run time with the system's message for an error code.
    files::OpFeedback f;
    std::string zh;
    std::string en;
};

// Each case gives a failure toast with its texts in both languages.
void expect_failure_toasts(const std::vector<FailureCase>& cases) {
    for (const auto& c : cases) {
        // Both guards live to the end of the loop body and end in reverse order: the Chinese one
        // puts English back, then this one restores what was set before the case. No language
        // leaks into the next case.
        Language en(kEnglish);
        // The toast is built anew for each check. Keeping one across the switch of language below
        // would compare the old English text with the Chinese expectation.
        EXPECT_EQ(app::op_feedback_toast(c.f).text, c.en);
        EXPECT_EQ(app::op_feedback_toast(c.f).kind, ToastKind::failure) << c.en;
        Language zh(kChinese);
        EXPECT_EQ(app::op_feedback_toast(c.f).text, c.zh);
    }
}

TEST(ResultSlotToasts, OperationFeedbackInBothLanguages) {
    // The serial is 7 unless a row gives its own. The two rows for a deletion with nothing done
    // differ in this: with serial 0 there is no record to undo and no button, while with 7 Undo is
    // offered although the text says that the delete failed. A serial alone is not enough for
    // other kinds: copied, pasted and wholly failed rename rows have 7 and no button.
    const std::vector<FeedbackCase> cases = {
        {OpFeedbackKind::copied, 1, 0, "已复制 1 项", "Copied 1 item", ToastKind::success, kNone},
        {OpFeedbackKind::copied, 3, 2, "已复制 3 项，2 项失败", "Copied 3, 2 failed", ToastKind::failure, kNone},
        {OpFeedbackKind::cut, 2, 0, "已剪切 2 项", "Cut 2 items", ToastKind::info, kNone},
        {OpFeedbackKind::pasted, 5, 0, "已粘贴 5 项", "Pasted 5 items", ToastKind::success, kNone},
        {OpFeedbackKind::pasted, 5, 2, "已粘贴 5 项，2 项失败", "Pasted 5, 2 failed", ToastKind::failure, kNone},
        {OpFeedbackKind::pasted, 0, 4, "粘贴失败", "Paste failed", ToastKind::failure, kNone},
        {OpFeedbackKind::deleted, 4, 0, "已删除 4 项", "Deleted 4 items", ToastKind::info, app::kActionUndo},
        // Undo stays offered for what was deleted, and the failures are told.
        {OpFeedbackKind::deleted, 4, 1, "已删除 4 项，1 项失败", "Deleted 4, 1 failed", ToastKind::failure,
         app::kActionUndo},
        {OpFeedbackKind::deleted, 0, 3, "删除失败", "Delete failed", ToastKind::failure, kNone, 0},
        // A deletion whose items moved only in part left an undo record: it is offered.
        {OpFeedbackKind::deleted, 0, 1, "删除失败", "Delete failed", ToastKind::failure, app::kActionUndo},
        {OpFeedbackKind::undone, 1, 0, "已撤销", "Undone", ToastKind::success, kNone},
        {OpFeedbackKind::undone, 2, 1, "已撤销 2 项，1 项失败", "Undid 2, 1 failed", ToastKind::failure, kNone},
        {OpFeedbackKind::undone, 0, 1, "撤销失败", "Undo failed", ToastKind::failure, kNone},
        {OpFeedbackKind::folder_created, 1, 0, "已新建文件夹", "New folder created", ToastKind::success, kNone},
        {OpFeedbackKind::renamed, 0, 2, "重命名失败", "Rename failed", ToastKind::failure, kNone},
        {OpFeedbackKind::renamed, 1, 0, "已重命名 1 项", "Renamed 1 item", ToastKind::success, app::kActionUndo},
        {OpFeedbackKind::renamed, 3, 1, "已重命名 3 项，1 项失败", "Renamed 3, 1 failed", ToastKind::failure,
         app::kActionUndo},
    };
    for (const auto& c : cases) {
        // The members in order are done, failed, kind, skipped special files and the serial of the
        // undo record. The skipped count is 0 here, as it would add a note to the text.
        files::OpFeedback f{c.done, c.failed, c.kind, 0, c.serial};
        {
            Language l(kEnglish);
            ToastSpec s = app::op_feedback_toast(f);
            EXPECT_EQ(s.text, c.en);
            EXPECT_EQ(s.kind, c.toast) << c.en;
            EXPECT_EQ(s.action, c.action) << c.en;
            // An Undo button carries the serial of the operation's undo record, nothing else does.
            EXPECT_EQ(s.action_argument, c.action == app::kActionUndo ? c.serial : 0u) << c.en;
            // The button's caption is checked only where there is a button. The nested check has
            // its own braces because the EXPECT macros expand to an if with an else.
            if (c.action == app::kActionUndo) {
                EXPECT_EQ(s.action_text, "Undo");
            }
        }
        {
            Language l(kChinese);
            ToastSpec s = app::op_feedback_toast(f);
            EXPECT_EQ(s.text, c.zh);
            if (c.action == app::kActionUndo) {
                EXPECT_EQ(s.action_text, "撤销");
            }
        }
    }
}

// The list is kept by hand, so a new kind is covered by the test below only once it is added here.
// The unusable clipboard list is not among these kinds; it has its row in
// NamesAStickRefusesAreNamed.
std::vector<OpFeedbackKind> all_result_kinds() {
    return {OpFeedbackKind::copied,         OpFeedbackKind::cut,     OpFeedbackKind::pasted,
            OpFeedbackKind::deleted,        OpFeedbackKind::undone,  OpFeedbackKind::folder_created,
            OpFeedbackKind::renamed,        OpFeedbackKind::deleted_for_good,
            OpFeedbackKind::paste_into_tag_listing};
}

// Every result, with every item done, some failed and all failed: a toast that reads as success only
// when nothing failed; otherwise a failure toast that says what failed and why, the reason in the
// system's words, in both languages.
TEST(ResultSlotToasts, NoResultReadsAsSuccessWhenAnItemFailed) {
    struct Counts {
        std::uint64_t done, failed;
    };
    // ENOSPC in the generic category: its message does not contain the word "fail", so the search
    // for that word below can only hit the toast's own text.
    const std::error_code reason(ENOSPC, std::generic_category());
    for (OpFeedbackKind kind : all_result_kinds()) {
        // Filled by the first counts, 3 done and 0 failed, and compared with in the later two
        // rounds. That is why the round without failures has to come first, and why the strings
        // are declared outside the loop over the counts.
        std::string done_en, done_zh;
        for (Counts c : {Counts{3, 0}, Counts{2, 1}, Counts{0, 2}}) {
            files::OpFeedback f{c.done, c.failed, kind, 0, 5};
            // The reason is set even when nothing failed, so the first round also shows that a
            // stray reason does not turn a full success into a failure.
            f.why.add_reason(reason);
            for (std::uint8_t language : {kEnglish, kChinese}) {
                Language l(language);
                const ToastSpec s = app::op_feedback_toast(f);
                // The text and the number of the kind go into each message, since a failed check
                // in these nested loops would not tell which round it came from.
                const std::string where = s.text + " (" + std::to_string(static_cast<int>(kind)) + ")";
                const bool en = language == kEnglish;
                // Picks the word to look for and the string to compare with, so one body serves
                // both languages.
                if (kind == OpFeedbackKind::paste_into_tag_listing) {
                    // This kind is a refusal whatever the counts are, even with 0 failed, and its
                    // text names no count. The checks that follow do not fit it, so only the
                    // colour is checked.
                    EXPECT_EQ(s.kind, ToastKind::failure) << where;
                    continue;
                }
                if (c.failed == 0) {
                    EXPECT_NE(s.kind, ToastKind::failure) << where;
                    EXPECT_EQ(s.text.find(en ? "fail" : "失败"), std::string::npos) << where;
                    (en ? done_en : done_zh) = s.text;
                    continue;
                }
                EXPECT_EQ(s.kind, ToastKind::failure) << where;
                EXPECT_NE(s.text, en ? done_en : done_zh) << where;
                EXPECT_NE(s.text.find(en ? "fail" : "失败"), std::string::npos) << where;
                // The count is looked for only when some items went through. With 2 done and 1
                // failed the text holds "1"; with 0 done and 2 failed it is just "Paste failed"
                // and the reason, without a number.
                if (c.done != 0) {
                    EXPECT_NE(s.text.find(std::to_string(c.failed)), std::string::npos) << where;
                }
                EXPECT_NE(s.text.find(reason.message()), std::string::npos) << where;
            }
        }
    }
}

// An undo says how many failed, why and where what it could not put back still is; without a
// reason or a place it still counts them.
TEST(ResultSlotToasts, AnUndoThatPutNothingBackSaysWhyAndWhereTheItemsAre) {
    // Builds the feedback of an undo. Error 0 means that no reason is recorded, and an empty list
    // that no place is; both parts of the text then drop out, as in the last case below.
    auto undone = [](std::uint64_t done, std::uint64_t failed, int error, std::vector<std::filesystem::path> stayed) {
        files::OpFeedback f{done, failed, OpFeedbackKind::undone};
        if (error != 0) f.why.add_reason({error, std::generic_category()});
        // These are full paths of items, while the toast names the folders that hold them. For
        // /t/a/x, /t/b/y and /t/a/z it counts 3 items in 2 folders: Chinese gives the total of 2
        // places, English names /t/a "and 1 more folder".
        for (const auto& p : stayed) f.why.add_stayed(p);
        return f;
    };
    // The system's words are taken from the library at run time, so the expectations hold whatever
    // wording it uses for these codes.
    const std::string enoent = std::error_code(ENOENT, std::generic_category()).message();
    const std::string erofs = std::error_code(EROFS, std::generic_category()).message();
    expect_failure_toasts({
        {undone(0, 1, ENOENT, {}), "撤销失败：" + enoent, "Undo failed: " + enoent},
        {undone(0, 1, EROFS, {"/home/u/.local/share/folvin/folvin Trash 42/a.txt"}),
         "撤销失败：" + erofs + "；1 项仍在 /home/u/.local/share/folvin/folvin Trash 42",
         "Undo failed: " + erofs + "; 1 item still in /home/u/.local/share/folvin/folvin Trash 42"},
        {undone(1, 3, EROFS, {"/t/a/x", "/t/b/y", "/t/a/z"}), "已撤销 1 项，3 项失败：" + erofs + "；3 项仍在 /t/a 等 2 处",
         "Undid 1, 3 failed: " + erofs + "; 3 items still in /t/a and 1 more folder"},
        {undone(0, 2, 0, {}), "撤销失败", "Undo failed"},
    });
}

// Items that went back without the modes or owners they had: the undo is no success.
TEST(ResultSlotToasts, AnUndoThatCouldNotRestoreModesSaysSo) {
    // Two items went back and none failed, so the flag set next is the only thing that can make
    // this a failure toast.
    files::OpFeedback f{2, 0, OpFeedbackKind::undone};
    f.modes_not_kept = true;
    Language en(kEnglish);
    EXPECT_EQ(app::op_feedback_toast(f).text, "Undone (permissions and owners could not be restored)");
    EXPECT_EQ(app::op_feedback_toast(f).kind, ToastKind::failure);
    Language zh(kChinese);
    EXPECT_EQ(app::op_feedback_toast(f).text, "已撤销（未能恢复权限和所有者）");
}

// A paste that failed for a reason of the system and, for some items, because a folder would have
// gone into itself, says both.
TEST(ResultSlotToasts, APasteGivesTheFirstFailuresReason) {
    // One done and one failed, with the reason from the system alone: the text ends after it,
    // without a note in brackets.
    files::OpFeedback f{1, 1, OpFeedbackKind::pasted};
    f.why.add_reason({ENOSPC, std::generic_category()});
    // The sixth member counts the items refused because a folder would have gone into itself. It
    // is 1 of the 3 failures here, so the system's reason comes first and the note in brackets
    // says "1 of them".
    files::OpFeedback both{1, 3, OpFeedbackKind::pasted, 0, 0, 1};
    both.why.add_reason({ENOSPC, std::generic_category()});
    const std::string enospc = std::error_code(ENOSPC, std::generic_category()).message();
    expect_failure_toasts({
        {f, "已粘贴 1 项，1 项失败：" + enospc, "Pasted 1, 1 failed: " + enospc},
        {both, "已粘贴 1 项，3 项失败：" + enospc + "（其中 1 项：文件夹不能复制或移动到其自身之中）",
         "Pasted 1, 3 failed: " + enospc + " (1 of them: a folder can't be copied or moved into itself)"},
    });
}

// What a copy left out follows the paste's own text; deleting kept items for good has its toast.
TEST(ResultSlotToasts, SkippedSpecialFilesAndDeletionsForGood) {
    // Unlike the failure cases above, these rows give their colour too, because a skipped special
    // file does not count as a failure: 1 done with 2 skipped is a success, while 0 done with 1
    // failed is a failure whatever was skipped.
    struct Case {
        files::OpFeedback f;
        const char* zh;
        const char* en;
        ToastKind kind;
    };
    // The fourth member of the feedback is the number of skipped special files. Its note follows
    // the text for the result, also when the whole paste failed.
    const std::vector<Case> cases = {
        {{1, 0, OpFeedbackKind::pasted, 2}, "已粘贴 1 项（跳过 2 个特殊文件）", "Pasted 1 item (2 special files skipped)",
         ToastKind::success},
        {{0, 1, OpFeedbackKind::pasted, 1}, "粘贴失败（跳过 1 个特殊文件）", "Paste failed (1 special file skipped)",
         ToastKind::failure},
        {{3, 0, OpFeedbackKind::deleted_for_good, 0}, "已彻底删除 3 项", "Deleted 3 items for good", ToastKind::success},
        {{2, 1, OpFeedbackKind::deleted_for_good, 0}, "已彻底删除 2 项，1 项失败", "Deleted 2 for good, 1 failed",
         ToastKind::failure},
    };
    for (const auto& c : cases) {
        Language en(kEnglish);
        EXPECT_EQ(app::op_feedback_toast(c.f).text, c.en);
        EXPECT_EQ(app::op_feedback_toast(c.f).kind, c.kind) << c.en;
        Language zh(kChinese);
        EXPECT_EQ(app::op_feedback_toast(c.f).text, c.zh);
    }
}

// Links a copy left out (a stick holds none) are said apart from the special files, and are no failure.
TEST(ResultSlotToasts, LinksLeftOutAreSaid) {
    files::OpFeedback one{1, 0, OpFeedbackKind::pasted};
    one.links_skipped = 1;
    // One special file and three links: each gets a bracket of its own, the special files first.
    // The numbers differ so that a mix-up of the two counts would show in the text.
    files::OpFeedback more{2, 0, OpFeedbackKind::pasted, 1};
    more.links_skipped = 3;
    {
        Language en(kEnglish);
        EXPECT_EQ(app::op_feedback_toast(one).text,
                  "Pasted 1 item (1 link left out: the file system there cannot hold links)");
        EXPECT_EQ(app::op_feedback_toast(one).kind, ToastKind::success);
        EXPECT_EQ(app::op_feedback_toast(more).text,
                  "Pasted 2 items (1 special file skipped) (3 links left out: the file system there cannot hold links)");
    }
    // The block above has ended, so the language is back at what it was before this guard is made.
    Language zh(kChinese);
    EXPECT_EQ(app::op_feedback_toast(one).text, "已粘贴 1 项（1 个链接未复制：目标文件系统不支持链接）");
}

// A paste whose items moved only in part (what the target could not take stayed at the source) says so
// and offers the undo that merges them back; the danger colour only where an item failed or more stayed
// than that. Entries left out of the copies for their names are named, with what the file system
// refuses in them.
TEST(ResultSlotToasts, AMoveInPartSaysSoAndOffersItsUndo) {
    // The action is part of these rows because a paste offers Undo here only when something moved
    // in part, unlike the plain pastes in the first table.
    struct Case {
        files::OpFeedback f;
        std::string zh, en;
        ToastKind kind;
        std::uint8_t action;
    };
    // Builds the feedback of a paste. Items moved in part are counted apart from those done, so
    // the total in the text is the sum of both: 2 done and 1 in part read as "Pasted 3 items".
    auto moved = [](std::uint64_t done, std::uint64_t failed, std::uint64_t partial) {
        files::OpFeedback f{done, failed, OpFeedbackKind::pasted};
        f.partial = partial;
        // Only a move in part gets a serial here, so the row with none in part is also the one
        // without an Undo button.
        f.undo_serial = partial != 0 ? 7 : 0;
        return f;
    };
    // The character and the name of the file system in this problem are what the bracket at the
    // end of the text is made from.
    const platform::NameProblem colon{platform::NameProblemKind::character, U':', 0, "FAT"};
    const std::string enospc = std::error_code(ENOSPC, std::generic_category()).message();
    const std::string ebusy = std::error_code(EBUSY, std::generic_category()).message();
    std::vector<Case> cases;
    {
        // The only item moved in part, so the text says "moved only in part" without a count. Its
        // link is said to have stayed where it was, not to be left out: after a move it still
        // exists at the source.
        auto f = moved(0, 0, 1);
        f.links_skipped = 1;
        cases.push_back({f, "已粘贴 1 项，只移动了一部分（1 个链接留在原处：目标文件系统不支持链接）",
                         "Pasted 1 item, moved only in part (1 link stayed where it was: the file system there "
                         "cannot hold links)",
                         ToastKind::info, app::kActionUndo});
    }
    {
        // One of three moved in part, so that number is given as well. The skipped special files
        // explain what stayed, and the toast is info, not a failure.
        auto f = moved(2, 0, 1);
        f.skipped = 2;
        cases.push_back({f, "已粘贴 3 项，其中 1 项只移动了一部分（2 个特殊文件留在原处）",
                         "Pasted 3 items, 1 moved only in part (2 special files stayed where they were)",
                         ToastKind::info, app::kActionUndo});
    }
    {
        // A real failure beside the move in part: the system's reason belongs to the failed item,
        // and the part about the move follows after a semicolon. Nothing was skipped that could
        // explain what stayed, so the text just says that the rest did.
        auto f = moved(1, 1, 1);
        f.why.add_reason({ENOSPC, std::generic_category()});
        cases.push_back({f, "已粘贴 2 项，1 项失败：" + enospc + "；其中 1 项只移动了一部分：其余内容留在原处",
                         "Pasted 2, 1 failed: " + enospc + "; 1 moved only in part: the rest stayed where it was",
                         ToastKind::failure, app::kActionUndo});
    }
    {
        // No item failed, yet the toast is a failure: partial_reason holds an error that kept the
        // rest at the source, which links, special files or refused names do not account for.
        auto f = moved(0, 0, 1);
        f.partial_reason = {EBUSY, std::generic_category()};
        cases.push_back({f, "已粘贴 1 项，只移动了一部分：其余内容留在原处（" + ebusy + "）",
                         "Pasted 1 item, moved only in part: the rest stayed where it was (" + ebusy + ")",
                         ToastKind::failure, app::kActionUndo});
    }
    {
        // A paste with nothing moved in part. The name is said to be left out, not to have stayed,
        // the toast remains a success and there is no record to undo.
        auto f = moved(1, 0, 0);
        f.names_left_out.add("bad:name.txt", colon);
        cases.push_back({f, "已粘贴 1 项；1 项未复制：FAT 上不允许使用名称 “bad:name.txt”（名称不能包含“:”）",
                         "Pasted 1 item; 1 item left out: \u201cbad:name.txt\u201d is not allowed on FAT (a name there "
                         "cannot contain \u201c:\u201d)",
                         ToastKind::success, kNone});
    }
    {
        // Two names refused for different characters. Both names are listed, but the bracket gives
        // only the problem of the first one added, the colon, so the order of the two calls
        // matters.
        auto f = moved(0, 0, 1);
        f.names_left_out.add("bad:name.txt", colon);
        f.names_left_out.add("why?.txt", {platform::NameProblemKind::character, U'?', 0, "FAT"});
        cases.push_back({f,
                         "已粘贴 1 项，只移动了一部分；2 项留在原处：FAT 上不允许使用名称 "
                         "“bad:name.txt”、“why?.txt”（名称不能包含“:”）",
                         "Pasted 1 item, moved only in part; 2 items stayed where they were: \u201cbad:name.txt\u201d, "
                         "\u201cwhy?.txt\u201d are not allowed on FAT (a name there cannot contain \u201c:\u201d)",
                         ToastKind::info, app::kActionUndo});
    }
    for (const Case& c : cases) {
        Language en(kEnglish);
        // Text, colour, button and serial are checked on one toast made in English. For Chinese
        // only the text is fetched again, since the rest does not depend on the language.
        const ToastSpec s = app::op_feedback_toast(c.f);
        EXPECT_EQ(s.text, c.en);
        EXPECT_EQ(s.kind, c.kind) << c.en;
        EXPECT_EQ(s.action, c.action) << c.en;
        if (c.action == app::kActionUndo) {
            EXPECT_EQ(s.action_text, "Undo");
            EXPECT_EQ(s.action_argument, 7u) << "the undo of this paste, not of the newest operation";
        }
        Language zh(kChinese);
        EXPECT_EQ(app::op_feedback_toast(c.f).text, c.zh);
    }
}

// A paste that failed because a folder would have gone into itself says so; a paste into a tag
// listing says that it is no folder.
TEST(ResultSlotToasts, RefusedPastesSayWhy) {
    // The last member of the paste rows counts the items that would have gone into themselves.
    // When it equals the failed count, as with 3 of 3 or 1 of 1, it is given as the reason after a
    // colon. When it is smaller, as with 1 of 3, it becomes a note in brackets with its number.
    expect_failure_toasts({
        {{0, 1, OpFeedbackKind::pasted, 0, 0, 1}, "粘贴失败：文件夹不能复制或移动到其自身之中",
         "Paste failed: a folder can't be copied or moved into itself"},
        {{0, 3, OpFeedbackKind::pasted, 0, 0, 3}, "粘贴失败：文件夹不能复制或移动到其自身之中",
         "Paste failed: a folder can't be copied or moved into itself"},
        {{2, 3, OpFeedbackKind::pasted, 0, 0, 1}, "已粘贴 2 项，3 项失败（其中 1 项：文件夹不能复制或移动到其自身之中）",
         "Pasted 2, 3 failed (1 of them: a folder can't be copied or moved into itself)"},
        {{1, 1, OpFeedbackKind::pasted, 0, 0, 1}, "已粘贴 1 项，1 项失败：文件夹不能复制或移动到其自身之中",
         "Pasted 1, 1 failed: a folder can't be copied or moved into itself"},
        {{0, 2, OpFeedbackKind::paste_into_tag_listing}, "无法粘贴到这里：标签列表不是文件夹",
         "Can't paste here: a tag listing is not a folder"},
    });
}

// Items refused because the file system there does not take their names: the toast names them (the
// first three, then how many more), the file system and the character, not the system's bare words;
// a clipboard file list that could not be used is said so.
TEST(ResultSlotToasts, NamesAStickRefusesAreNamed) {
    // Builds the feedback of an operation whose names the target refused, with the same character
    // as the problem of each name. The failed count is passed separately and has to match the
    // number of names for the text to add up.
    auto refused = [](std::uint64_t done, std::uint64_t failed, OpFeedbackKind kind, std::vector<std::string> names,
                      char32_t character) {
        files::OpFeedback f{done, failed, kind};
        // The general reason is set as it would be for another error. The expected texts do not
        // contain its message, which shows that the list of refused names takes its place.
        f.why.add_reason(files::name_not_allowed_error());
        for (const auto& n : names)
            f.why.refused.add(n, platform::NameProblem{platform::NameProblemKind::character, character, 0, "FAT"});
        return f;
    };
    // In the second row five names were refused: q?1 to q?3 are written out and the other two
    // become "and 2 more". With more than one name the English verb turns from "is" to "are".
    expect_failure_toasts({
        {refused(0, 1, OpFeedbackKind::pasted, {"meeting 10:30.bin"}, U':'),
         "粘贴失败：FAT 上不允许使用名称 “meeting 10:30.bin”（名称不能包含“:”）",
         "Paste failed: \u201cmeeting 10:30.bin\u201d is not allowed on FAT (a name there cannot contain \u201c:\u201d)"},
        {refused(0, 5, OpFeedbackKind::renamed, {"q?1", "q?2", "q?3", "q?4", "q?5"}, U'?'),
         "重命名失败：FAT 上不允许使用名称 “q?1”、“q?2”、“q?3” 等另外 2 个（名称不能包含“?”）",
         "Rename failed: \u201cq?1\u201d, \u201cq?2\u201d, \u201cq?3\u201d and 2 more are not allowed on FAT (a name "
         "there cannot contain \u201c?\u201d)"},
        {{0, 1, OpFeedbackKind::clipboard_list_unusable}, "无法粘贴：剪贴板中的文件列表无法使用",
         "Nothing was pasted: the clipboard's file list could not be used"},
    });
}

// A folder left in two places by a move entry by entry (its stick taken away half way): the toast names
// both, and says that the next start ends the move.
TEST(ResultSlotToasts, AFolderLeftInTwoPlacesIsToldWhichTwo) {
    files::OpFeedback f{0, 1, files::OpFeedbackKind::renamed};
    f.why.add_reason(std::make_error_code(std::errc::no_such_file_or_directory));
    // Full paths go in, but the toast shows only the last part of each, Big2 and Big3, in this
    // order.
    f.why.split = {"/media/stick/Big2", "/media/stick/Big3"};
    {
        // The block ends the English guard before the Chinese one is made. The system's message
        // reads the same in both expected texts, because it comes from the library and not from
        // the LANGUAGE setting.
        Language l(1);
        const ToastSpec s = app::op_feedback_toast(f);
        EXPECT_EQ(s.text,
                  "Rename failed: No such file or directory; what it holds is now in \u201cBig2\u201d and "
                  "\u201cBig3\u201d (the next start that finds them ends the move)");
        EXPECT_EQ(s.kind, ui::ToastKind::failure);
    }
    Language l(0);
    EXPECT_EQ(app::op_feedback_toast(f).text,
              "重命名失败：No such file or directory；其内容现分处“Big2”和“Big3”中（下次启动时找到它们即完成移动）");
}

// The start-up's report: one toast per interrupted operation, saying whether it was finished or
// undone, and one for kept items with the action that deletes them for good.
TEST(ResultSlotToasts, InterruptedOperationsAndKeptItems) {
    using files::JournaledOp;
    // The report is filled by hand, so neither a journal nor a kept folder has to exist on disk.
    files::RecoveryReport report;
    // After the kind, the first flag tells a move from a copy and the second a finished operation
    // from one that was undone. Two counts follow: the items handled and those that could not be
    // found. The third row has a count of 2, but the text of an undone copy does not give it,
    // since its copies are gone.
    report.operations = {{JournaledOp::paste, true, true, 3, 0},
                         {JournaledOp::paste, true, false, 1, 0},
                         {JournaledOp::paste, false, false, 2, 0},
                         {JournaledOp::paste, false, true, 2, 1},
                         {JournaledOp::deletion, true, true, 1, 0}};
    // A folder of kept items with the number of items in it. Both appear in the toast.
    report.kept = {{"/mnt/stick/.folvin-trash-1000/folvin Kept 77", 4}};
    {
        Language l(kEnglish);
        const auto toasts = app::recovery_toasts(report);
        // Five operations and one kept folder. The operations come first in the order of the
        // report, so the kept items are at index 5; without this check a shorter list would be
        // read past its end.
        ASSERT_EQ(toasts.size(), 6u);
        EXPECT_EQ(toasts[0].text, "Finished a move that was interrupted: 3 items moved");
        EXPECT_EQ(toasts[1].text, "Undid a move that was interrupted: 1 item left where it was");
        EXPECT_EQ(toasts[2].text, "Undid a copy that was interrupted: its unfinished copies were removed");
        EXPECT_EQ(toasts[3].text, "Finished a copy that was interrupted: 2 items copied, 1 could not be found");
        // One item could not be found, which is enough to make this a failure toast although the
        // copy was finished.
        EXPECT_EQ(toasts[3].kind, ToastKind::failure);
        EXPECT_EQ(toasts[4].text, "Finished a deletion that was interrupted: 1 item");
        EXPECT_EQ(toasts[5].text,
                  "4 deleted items the desktop trash refused are kept in /mnt/stick/.folvin-trash-1000/folvin Kept 77");
        EXPECT_EQ(toasts[5].action, app::kActionDeleteKept);
        EXPECT_EQ(toasts[5].action_text, "Delete for Good");
    }
    {
        Language l(kChinese);
        const auto toasts = app::recovery_toasts(report);
        EXPECT_EQ(toasts[0].text, "已完成上次中断的移动：3 项");
        EXPECT_EQ(toasts[1].text, "已撤销上次中断的移动：1 项留在原处");
        EXPECT_EQ(toasts[5].text, "桌面回收站拒收的 4 项已删除内容仍保存在 /mnt/stick/.folvin-trash-1000/folvin Kept 77");
        EXPECT_EQ(toasts[5].action_text, "彻底删除");
    }
}

// Interrupted renames: a finished batch rename offers the undo of its record; an undo of one, and a
// plan cut short, offer nothing.
TEST(ResultSlotToasts, InterruptedRenames) {
    using files::JournaledOp;
    // The counts are 2000 renamed and 0 not renamed, and the last member is the serial of the undo
    // record. Different serials in the first two rows, 9 and 10, show that each button gets the
    // one of its own operation.
    files::RecoveredOperation finished{JournaledOp::rename, false, true, 2000, 0, true, 9};
    files::RecoveredOperation partly{JournaledOp::rename, false, true, 1, 2, true, 10};
    // This one was rolled back and the next is itself an undo. Both have serial 0, so there is
    // nothing for a button to undo.
    files::RecoveredOperation cut{JournaledOp::rename, false, false, 3, 0, true, 0};
    files::RecoveredOperation undo{JournaledOp::undo, false, true, 1, 0, true, 0};
    files::RecoveryReport report;
    report.operations = {finished, partly, cut, undo};
    {
        Language l(kEnglish);
        const auto toasts = app::recovery_toasts(report);
        ASSERT_EQ(toasts.size(), 4u);
        EXPECT_EQ(toasts[0].text, "Finished a rename that was interrupted: 2000 items renamed");
        EXPECT_EQ(toasts[0].action, app::kActionUndo);
        EXPECT_EQ(toasts[0].action_text, "Undo");
        EXPECT_EQ(toasts[0].action_argument, 9u);
        // A finished rename without failures is info, not success. The next one, with 2 items that
        // could not be renamed, is a failure but keeps its Undo button for the item that was.
        EXPECT_EQ(toasts[0].kind, ToastKind::info);
        EXPECT_EQ(toasts[1].text, "Finished a rename that was interrupted: 1 item renamed, 2 could not be renamed");
        EXPECT_EQ(toasts[1].kind, ToastKind::failure);
        EXPECT_EQ(toasts[1].action_argument, 10u);
        EXPECT_EQ(toasts[2].text, "Undid a rename that was interrupted: 3 items kept their names");
        EXPECT_EQ(toasts[2].action, ui::kNoToastAction);
        EXPECT_EQ(toasts[3].text, "Finished an undo that was interrupted: 1 item");
        EXPECT_EQ(toasts[3].action, ui::kNoToastAction);
    }
    {
        Language l(kChinese);
        const auto toasts = app::recovery_toasts(report);
        EXPECT_EQ(toasts[0].text, "已完成上次中断的重命名：2000 项");
        EXPECT_EQ(toasts[0].action_text, "撤销");
        EXPECT_EQ(toasts[1].text, "已完成上次中断的重命名：1 项，2 项未能重命名");
        EXPECT_EQ(toasts[2].text, "已撤销上次中断的重命名：3 项保持原名");
        EXPECT_EQ(toasts[3].text, "已完成上次中断的撤销：1 项");
    }
}

TEST(ResultSlotToasts, SetupOutcomes) {
    // The outcome is a flag for uninstall and a code. The flag chooses between the two sets of
    // texts, except for code 3, which has the same text in both.
    struct Case {
        bool uninstall;
        std::uint8_t code;
        const char* zh;
        const char* en;
        ToastKind kind;
    };
    const std::vector<Case> cases = {
        {false, 0, "已安装到系统", "Installed successfully", ToastKind::success},
        {false, 1, "已安装，但部分集成项未完成", "Installed, but some integrations failed", ToastKind::info},
        {false, 2, "安装失败", "Install failed", ToastKind::failure},
        {false, 3, "仅 Windows 支持安装", "Install is Windows-only", ToastKind::info},
        {true, 0, "已卸载", "Uninstalled", ToastKind::success},
        {true, 1, "已移除集成，但部分项未清理", "Integrations removed, some cleanup failed", ToastKind::info},
        {true, 2, "卸载失败", "Uninstall failed", ToastKind::failure},
        {true, 3, "仅 Windows 支持安装", "Install is Windows-only", ToastKind::info},
        {false, 4, "无法安装：请选择名称不含换行、控制字符或 % 的目录",
         "Can't install there: choose a folder without line breaks, control characters or \"%\"",
         ToastKind::failure},
    };
    // In English the whole ToastSpec is compared, so an unexpected button would fail the test as
    // well. In Chinese the text alone is enough.
    for (const auto& c : cases) {
        Language en(kEnglish);
        EXPECT_EQ(app::setup_outcome_toast({c.uninstall, c.code}), (ToastSpec{c.en, c.kind, kNone, ""}));
        Language zh(kChinese);
        EXPECT_EQ(app::setup_outcome_toast({c.uninstall, c.code}).text, c.zh);
    }
}

TEST(ResultSlotToasts, SetupOutcomesSayWhyAndWhenThereWasNothingToRemove) {
    using setup::SetupReason;
    // These rows hold a whole SetupOutcome, since the reason counts here too. With code 1 and
    // no_desktop_folder the general "some integrations failed" gives way to the exact cause. Code
    // 5 is an uninstall that found nothing; it is info, because nothing went wrong.
    struct Case {
        app::SetupOutcome outcome;
        const char* zh;
        const char* en;
        ToastKind kind;
    };
    const Case cases[] = {
        {{false, 1, SetupReason::no_desktop_folder}, "已安装，但未创建桌面快捷方式：没有桌面文件夹",
         "Installed, but no desktop shortcut: no desktop folder", ToastKind::info},
        {{true, 5, SetupReason::none}, "此文件夹中没有找到安装，未移除任何内容",
         "No installation found in this folder; nothing was removed", ToastKind::info},
    };
    for (const Case& c : cases) {
        Language en(kEnglish);
        EXPECT_EQ(app::setup_outcome_toast(c.outcome), (ToastSpec{c.en, c.kind, kNone, ""}));
        Language zh(kChinese);
        EXPECT_EQ(app::setup_outcome_toast(c.outcome).text, c.zh);
    }
    // A switch: why, when every one that failed failed for that reason.
    const app::IntegrationResult shortcut{0, false, false, SetupReason::no_desktop_folder};
    // A switch that went through. It is passed together with the failed shortcut to show that
    // successes do not affect which reason is given.
    const app::IntegrationResult path_ok{2, true, true, SetupReason::none};
    // A failure without a reason. Beside the shortcut's failure it means that the failures do not
    // share one reason, so the text falls back to "Install failed" instead of blaming the desktop
    // folder for both.
    const app::IntegrationResult path_failed{2, false, false, SetupReason::none};
    Language en(kEnglish);
    EXPECT_EQ(app::integration_failed_toast({shortcut, path_ok}),
              (ToastSpec{"No desktop shortcut: no desktop folder", ToastKind::failure, kNone, ""}));
    EXPECT_EQ(app::integration_failed_toast({shortcut, path_failed}).text, "Install failed");
    EXPECT_EQ(app::integration_failed_toast({path_failed}).text, "Install failed");
    // Made while the English guard is still alive. The newer guard wins until the end of the test,
    // and the two then undo themselves in reverse order.
    Language zh(kChinese);
    EXPECT_EQ(app::integration_failed_toast({shortcut}).text, "未创建桌面快捷方式：没有桌面文件夹");
}

TEST(ResultSlotToasts, TheLineOfUninstallSaysWhatWasRemoved) {
    // Only a line of text is returned here, not a toast, so a row has neither colour nor button.
    struct Case {
        setup::Removal removal;
        const char* zh;
        const char* en;
    };
    // The first flag of a row says that an installation was found and removed, the second that
    // something could not be removed, the third that the menu entry went too. The inner four stand
    // for the desktop shortcut, Open With, the PATH entry and the default file manager setting.
    // With the first and third of these set, the list reads "menu entry, desktop shortcut and PATH
    // entry": commas, then "and" before the last.
    const Case cases[] = {
        {{false, false, false, {}}, "/x/folvin 中没有找到安装", "No installation found in /x/folvin"},
        {{true, false, false, {}}, "已移除 /x/folvin 中的安装", "Removed the installation in /x/folvin"},
        {{true, false, true, {}}, "已移除 /x/folvin 中的安装及其菜单项",
         "Removed the installation in /x/folvin with its menu entry"},
        {{true, false, true, {true, false, true, false}}, "已移除 /x/folvin 中的安装及其菜单项、桌面快捷方式和 PATH 项",
         "Removed the installation in /x/folvin with its menu entry, desktop shortcut and PATH entry"},
        {{true, true, true, {true, true, true, true}},
         "已移除 /x/folvin 中的安装及其菜单项、桌面快捷方式、“打开方式”项、PATH 项和默认文件管理器设置；部分项未能移除",
         "Removed the installation in /x/folvin with its menu entry, desktop shortcut, Open With entry, PATH entry "
         "and default file manager setting; some items could not be removed"},
    };
    for (const Case& c : cases) {
        Language en(kEnglish);
        // The folder is passed separately, as the Removal holds only flags, and it appears in the
        // text as it was given.
        EXPECT_EQ(app::uninstall_report_line(c.removal, "/x/folvin"), c.en);
        Language zh(kChinese);
        EXPECT_EQ(app::uninstall_report_line(c.removal, "/x/folvin"), c.zh);
    }
}

// UpdateAvailable carries the version, the download address and the digest. The cases start from
// one that meets every condition for Update Now and then take away one at a time, which leaves
// Download. With an empty address there is no button, even though the build has a download page.
TEST(ResultSlotToasts, UpdateChecks) {
    setup::UpdateSettings build;
    build.host = "dl.example";
    build.download_page = "https://example/download";
    build.public_key = "key";
    Language en(kEnglish);
    EXPECT_EQ(app::update_check_toast(app::UpdateUpToDate{}, build),
              (ToastSpec{"You're on the latest version", ToastKind::success, kNone, ""}));
    EXPECT_EQ(app::update_check_toast(app::UpdateCheckFailed{}, build).text, "Update check failed");
    EXPECT_EQ(app::update_check_toast(app::UpdateNotConfigured{}, build),
              (ToastSpec{"Update checks are not configured in this build", ToastKind::info, kNone, ""}));
    // With a digest, a real download and a key to check it: Update Now; otherwise Download.
    EXPECT_EQ(app::update_check_toast(app::UpdateAvailable{"1.2.0", "https://dl/x", "abc"}, build),
              (ToastSpec{"New version v1.2.0 available", ToastKind::info, app::kActionUpdateNow, "Update Now"}));
    EXPECT_EQ(app::update_check_toast(app::UpdateAvailable{"1.2.0", "https://dl/x", ""}, build).action,
              app::kActionDownload);
    // The address is the build's download page, a page to visit rather than a file to install, so
    // the digest does not help and the button stays Download.
    EXPECT_EQ(app::update_check_toast(app::UpdateAvailable{"1.2.0", build.download_page, "abc"}, build).action,
              app::kActionDownload);
    // A copy that differs only in the missing key, so the change of button can have no other
    // cause. The original is still needed with its key for the checks that follow.
    setup::UpdateSettings unsigned_build = build;
    unsigned_build.public_key.clear();
    EXPECT_EQ(app::update_check_toast(app::UpdateAvailable{"1.2.0", "https://dl/x", "abc"}, unsigned_build).action,
              app::kActionDownload);
    // Nowhere to go: no action at all.
    EXPECT_EQ(app::update_check_toast(app::UpdateAvailable{"1.2.0", "", ""}, build).action, kNone);
    Language zh(kChinese);
    EXPECT_EQ(app::update_check_toast(app::UpdateAvailable{"1.2.0", "https://dl/x", ""}, build),
              (ToastSpec{"发现新版本 v1.2.0", ToastKind::info, app::kActionDownload, "前往下载"}));
    EXPECT_EQ(app::update_check_toast(app::UpdateNotConfigured{}, build).text, "此版本未配置更新检查");
    // The number goes into the text as a percentage. A state that is not progress, such as the
    // failure on the next line, gives no text at all, so the caller has to handle an empty result.
    EXPECT_EQ(app::update_progress_text(app::UpdateDownloading{40}), "正在下载更新… 40%");
    EXPECT_EQ(app::update_progress_text(app::UpdateFailed{"x"}), std::nullopt);
}

}  // namespace
}  // namespace folvin::test
