// The texts the Linux integrations write: desktop entries (escaping and Exec quoting, checked by what
// GIO actually runs and by desktop-file-validate) and the rewriting of mimeapps.list.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/linux/integration_files.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace folvin::platform {
namespace {

namespace fs = std::filesystem;

// Each row pairs a folder path with the one problem it must report. The accepted rows matter as
// much as the refused ones: quotes, spaces, dollar signs, backslashes and non-ASCII letters must
// pass, because the quoting in the entry text is expected to carry them.
TEST(IntegrationPath, FoldersADesktopEntryCannotHoldAreRefused) {
    struct Case {
        std::string path;
        IntegrationPathProblem problem;
    };
    // The NEL row is valid UTF-8 (C2 85), so it has to be reported as a control character and not
    // as not_utf8. Its trailing z also ends the hex escape, which would swallow any following hex
    // digit.
    const Case cases[] = {
        {"/home/u/.local/share/folvin", IntegrationPathProblem::none},
        {"/home/u/my apps/\"q\" $x `y` \\ ;&|<>*?#()'~", IntegrationPathProblem::none},
        {"/home/u/100%", IntegrationPathProblem::percent_sign},
        {"/home/u/程序", IntegrationPathProblem::none},
        {"relative/folvin", IntegrationPathProblem::relative},
        {"/home/u/a\nb", IntegrationPathProblem::control_character},
        {"/home/u/a\rb", IntegrationPathProblem::control_character},
        {"/home/u/a\tb", IntegrationPathProblem::control_character},
        {"/home/u/a\x7f", IntegrationPathProblem::control_character},
        {"/home/u/a\xc2\x85z", IntegrationPathProblem::control_character},  // NEL
        {"/home/u/\xff\xfe", IntegrationPathProblem::not_utf8},
    };
    for (const Case& c : cases) EXPECT_EQ(integration_path_problem(c.path), c.problem) << c.path;
}

TEST(DesktopEntryText, StringValuesEscapeAndComeBack) {
    // Only the leading space becomes \s; the one before f stays a plain space. The backslash, tab,
    // line feed and carriage return each turn into a two-character escape.
    EXPECT_EQ(desktop_string_value(" a\\b\tc\nd\re f"), "\\sa\\\\b\\tc\\nd\\re f");
    // The second sample holds two backslashes, which escape to four and must come back as two.
    for (std::string s : {" lead", "a\\\\b", "tab\there", "x"}) EXPECT_EQ(desktop_string_unescape(desktop_string_value(s)), s);
    // Quoting: reserved characters inside double quotes, '%' doubled.
    EXPECT_EQ(desktop_exec_argument("/a b/\"c\"$`d`\\e%f"), "\"/a b/\\\"c\\\"\\$\\`d\\`\\\\e%%f\"");
}

// A folder with a program that writes the arguments it was started with, one a line.
struct Recorder {
    fs::path program;
    // Lies beside the program's folder, not in it.
    fs::path out;
};
Recorder make_recorder(const fs::path& folder) {
    fs::create_directories(folder);
    Recorder r{folder / "folvin", folder.parent_path() / "argv.txt"};
    // The script's printf repeats its format for each argument, so $0 and every argument get a
    // line of their own. The temporary stream closes at the end of this statement; Linux refuses
    // to execute a file that is still open for writing.
    std::ofstream(r.program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$FOLVIN_ARGV_OUT\"\n";
    ::chmod(r.program.c_str(), 0755);
    return r;
}

// A file that does not exist yet reads as an empty string, which lets wait_for_lines poll before
// the recorder has created it.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the recorder wrote both lines (GIO starts the program without waiting for it).
bool wait_for_lines(const fs::path& p, std::size_t lines) {
    // 500 rounds with a 20 ms sleep give the program about ten seconds before the wait fails.
    for (int i = 0; i < 500; ++i) {
        const std::string t = read_text(p);
        // printf ends each line with its line break, so counting breaks, not text, means that the
        // counted lines are complete.
        if (static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')) >= lines) return true;
        ::usleep(20'000);
    }
    return false;
}

bool desktop_file_validates(const fs::path& file, std::string* why = nullptr) {
    const auto status = run_program("desktop-file-validate", {file.native()});
    if (why) *why = status ? "exit " + std::to_string(*status) : "not run";
    // An empty status does not equal 0, so a validator that could not be started counts as a
    // failure too.
    return status == 0;
}

TEST(DesktopEntryText, GioRunsExactlyTheInstalledProgramWithTheFolderWhateverTheFolderIsCalled) {
    // Only whether the tool could be run matters here; the exit code of --help is not looked at.
    if (!run_program("desktop-file-validate", {"--help"})) GTEST_SKIP() << "desktop-file-utils is not installed";
    // These names mix characters that the entry's string escaping, the Exec quoting or a shell
    // would treat specially. A percent sign is left out because such a folder is refused
    // beforehand.
    const char* names[] = {"plain", "with space", "quote\"s and 'single'", "dollar $HOME and `cmd`",
                           "back\\slash", "semi;colon & pipe | star * ~tilde", "中文 目录"};
    for (const char* name : names) {
        // A fresh directory for each name keeps an argv.txt from an earlier round from satisfying
        // the wait.
        test::TempDir dir;
        const fs::path folder = dir.path / name / "folvin";
        const Recorder rec = make_recorder(folder);
        const IntegrationTarget target{folder, rec.program};
        ASSERT_EQ(integration_path_problem(folder), IntegrationPathProblem::none);
        const fs::path entry = dir.path / "folvin.desktop";
        // The stream is a temporary, so the entry is flushed and closed before the validator and
        // GIO read it. Passing true makes the entry list the folder type, which is checked below.
        std::ofstream(entry) << desktop_entry_text(target, true);
        std::string why;
        EXPECT_TRUE(desktop_file_validates(entry, &why)) << name << ": " << why << "\n" << read_text(entry);
        EXPECT_TRUE(entry_is_ours(read_text(entry), target));
        EXPECT_TRUE(entry_lists_folder_type(read_text(entry)));

        // GIO parses the Exec line and starts the program with a folder.
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_NE(info, nullptr) << name;
        // The space and the dollar sign show whether the opened folder arrives as one argument,
        // with nothing expanded.
        const fs::path opened = dir.path / "a folder $x";
        fs::create_directories(opened);
        GFile* file = g_file_new_for_path(opened.c_str());
        GList* files = g_list_append(nullptr, file);
        GAppLaunchContext* context = g_app_launch_context_new();
        // The output path travels in the environment of the launched program, so the argument list
        // under test stays untouched.
        g_app_launch_context_setenv(context, "FOLVIN_ARGV_OUT", rec.out.c_str());
        GError* error = nullptr;
        const gboolean launched = g_app_info_launch(G_APP_INFO(info), files, context, &error);
        EXPECT_TRUE(launched) << name << ": " << (error ? error->message : "");
        if (error) g_error_free(error);
        g_object_unref(context);
        // The list holds the file without a reference of its own: this frees the links only, and
        // the file is released separately. Everything is released before the assertion below,
        // which would leave the test early.
        g_list_free(files);
        g_object_unref(file);
        g_object_unref(info);
        ASSERT_TRUE(wait_for_lines(rec.out, 2)) << name;
        // The comparison is exact, so a split path, an extra argument or a wrong program path
        // fails. For "plain" the first line ends in plain/folvin/folvin and the second in "a
        // folder $x".
        EXPECT_EQ(read_text(rec.out), rec.program.native() + "\n" + opened.native() + "\n") << name;
    }
}

TEST(DesktopEntryText, OnlyTheMarkedEntryOfThisFolderIsOurs) {
    const IntegrationTarget a{"/opt/a", "/opt/a/folvin"}, b{"/opt/b", "/opt/b/folvin"};
    const std::string text = desktop_entry_text(a, false);
    EXPECT_TRUE(entry_written_by_us(text));
    EXPECT_TRUE(entry_is_ours(text, a));
    // The entry does carry the program's mark, but it names folder a, so target b must not claim
    // it.
    EXPECT_FALSE(entry_is_ours(text, b));
    EXPECT_FALSE(entry_lists_folder_type(text));
    // Same name and same program file name as a real entry, but without the marking key: neither
    // is enough to make it ours.
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=folvin\nExec=/usr/bin/folvin\n";
    EXPECT_FALSE(entry_written_by_us(foreign));
    // The key counts only in the entry's own group.
    EXPECT_FALSE(entry_written_by_us(foreign + "[Desktop Action x]\nX-Folvin-Install-Folder=/opt/a\n"));
}

// ---- mimeapps.list ----

constexpr std::string_view kMime = "inode/directory";
constexpr std::string_view kId = "folvin.desktop";

TEST(Mimeapps, SettingTheDefaultKeepsEveryOtherLineAndRestoringGivesTheSameBytes) {
    // The samples cover a missing group, a missing final line break, CRLF, spaces around the
    // equals sign and a doubled key. The fourth has the folder key in Added Associations only,
    // where it must stay as it is.
    const std::string before[] = {
        "",
        "[Default Applications]\ninode/directory=org.gnome.Nautilus.desktop;\n",
        "[Default Applications]\ninode/directory=org.gnome.Nautilus.desktop;nemo.desktop\n",
        "# mine\n[Added Associations]\ninode/directory=a.desktop;\n\n[Default Applications]\ntext/plain=gedit.desktop;\n"
        "  # keep me\n\n[Removed Associations]\nimage/png=b.desktop;\n",
        "[Default Applications]\ntext/plain=gedit.desktop;",  // no final line break
        "[Added Associations]\nx/y=z.desktop;",             // no group, no final line break
        "[Default Applications]\r\ninode/directory = pcmanfm.desktop;\r\ntext/plain=gedit.desktop;\r\n",
        "[Default Applications]\ninode/directory=old.desktop;\ninode/directory=newer.desktop;\n",
        "[Default Applications]\n",
        "[Default Applications]",
    };
    for (const std::string& text : before) {
        const MimeappsEdit edit = set_default_app(text, kMime, kId);
        const auto apps = default_apps(edit.text, kMime);
        ASSERT_TRUE(apps) << text;
        // The separator is part of the check, so a longer id that merely begins the same way would
        // not pass.
        EXPECT_TRUE(apps->starts_with("folvin.desktop;")) << edit.text;
        // Whatever else was there still is.
        for (std::string_view line : {"# mine", "text/plain=gedit.desktop;", "  # keep me", "image/png=b.desktop;",
                                      "[Removed Associations]", "inode/directory=a.desktop;", "x/y=z.desktop;"})
            if (text.find(line) != std::string::npos) {
                EXPECT_NE(edit.text.find(line), std::string::npos) << edit.text;
            }
        // Restoring gets only the edited text and the memo, so whatever the edit lost has to be in
        // the memo: for example both lines of the doubled key, or that the file was empty.
        EXPECT_EQ(restore_default_app(edit.text, kMime, kId, edit.memo), text) << "memo: " << edit.memo;
    }
}

TEST(Mimeapps, ThePreviousDefaultStaysAsAFallbackAndADefaultChosenLaterIsLeftAlone) {
    const std::string text = "[Default Applications]\ninode/directory=nautilus.desktop;folvin.desktop;\n";
    const MimeappsEdit edit = set_default_app(text, kMime, kId);
    // The program was already listed second; it moves to the front and is not listed twice.
    EXPECT_EQ(default_apps(edit.text, kMime), "folvin.desktop;nautilus.desktop;");
    // The user picked another default since: switching off changes nothing.
    const std::string later = "[Default Applications]\ninode/directory=thunar.desktop;\n";
    // The line no longer names the program, so the memo must not bring the old default back.
    EXPECT_EQ(restore_default_app(later, kMime, kId, edit.memo), later);
    // Without a memo the program's line goes, and the desktop's own choice is back.
    EXPECT_EQ(restore_default_app("[Default Applications]\ninode/directory=folvin.desktop;\nx/y=z;\n", kMime, kId, ""),
              "[Default Applications]\nx/y=z;\n");
}

TEST(Mimeapps, RestoringTakesOnlyTheProgramOutOfTheLineUnlessTheSavedLineStillFits) {
    struct Case {
        const char* name;
        std::string line;  // the folder line now
        // Either empty or "line=" followed by the saved line and a line break.
        std::string memo;
        std::string restored;
    };
    // The saved line returns only if both lines list the same other programs. In "the saved line
    // fits" both leave nemo.desktop, so the old spacing comes back, even with the program in it.
    // In the last row pcmanfm.desktop stands against other.desktop and pcmanfm.desktop, so the
    // program is just taken out.
    const Case cases[] = {
        {"no saved line", "inode/directory=folvin.desktop;pcmanfm.desktop;thunar.desktop;", "",
         "inode/directory=pcmanfm.desktop;thunar.desktop;"},
        {"no saved line, no final separator", "inode/directory = folvin.desktop; pcmanfm.desktop", "",
         "inode/directory = pcmanfm.desktop"},
        {"the program last", "inode/directory=pcmanfm.desktop;folvin.desktop", "", "inode/directory=pcmanfm.desktop"},
        {"a default chosen since, the program behind it", "inode/directory=thunar.desktop;folvin.desktop;nemo.desktop;",
         "line=inode/directory=nemo.desktop;\n", "inode/directory=thunar.desktop;nemo.desktop;"},
        {"the saved line fits", "inode/directory=folvin.desktop;nemo.desktop;",
         "line=inode/directory = nemo.desktop ; folvin.desktop\n", "inode/directory = nemo.desktop ; folvin.desktop"},
        {"others changed since the line was saved", "inode/directory=folvin.desktop;pcmanfm.desktop;",
         "line=inode/directory=other.desktop;pcmanfm.desktop;\n", "inode/directory=pcmanfm.desktop;"},
    };
    for (const Case& c : cases) {
        // Neighbouring lines on both sides show that only the folder line is touched.
        const std::string text = "# mine\n[Default Applications]\ntext/plain=gedit.desktop;\n" + c.line + "\nx/y=z;\n";
        EXPECT_EQ(restore_default_app(text, kMime, kId, c.memo),
                  "# mine\n[Default Applications]\ntext/plain=gedit.desktop;\n" + c.restored + "\nx/y=z;\n")
            << c.name;
    }
}

}  // namespace
}  // namespace folvin::platform
