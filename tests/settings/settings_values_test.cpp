/*
 * Checks the process-wide setting values and the code that reads and saves the settings files. The
 * first tests store into the global atomics or call their setters, then check rounding, clamping
 * and the returned flag that tells whether the value changed. The file tests work in the fixture's
 * temporary folder, where a save writes a temporary file with the suffix .tmp and renames it over
 * the target. Failures come from replaced write functions, blocked paths and forked children that
 * kill themselves.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/settings_values.h"
#include "base/utf8.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

using namespace folvin;
using namespace folvin::settings;
namespace fs = std::filesystem;

using SettingsValues = test::SettingsTest;

TEST_F(SettingsValues, SpacingRoundsToFiveHundredthsAndClamps) {
    struct Case {
        float in;
        float stored;
    };
    // The grid is 0.05 and the range 0.75 to 1.5: 0.87 is 17.4 steps and goes to 17, or 0.85; 1.13
    // is 22.6 steps and goes to 23, or 1.15; 2.0 and 0.6 land on the ends.
    for (auto c : {Case{0.87f, 0.85f}, Case{2.0f, 1.5f}, Case{0.6f, 0.75f}, Case{1.13f, 1.15f}}) {
        SPACING.store(1.0f);
        set_spacing(c.in);
        EXPECT_FLOAT_EQ(SPACING.load(), c.stored) << c.in;
    }
    // Starts from a value other than 1.25, so the first call is a real change. NaN has to be
    // refused separately: it compares false with both limits, so an ordinary clamp would let it
    // through.
    SPACING.store(1.0f);
    EXPECT_TRUE(set_spacing(1.25f));
    EXPECT_FALSE(set_spacing(1.25f)) << "setting the same value again is no change";
    EXPECT_FALSE(set_spacing(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FLOAT_EQ(SPACING.load(), 1.25f);
}

TEST_F(SettingsValues, RoundnessRoundsToHundredthsAndClamps) {
    set_roundness(0.554f);
    EXPECT_FLOAT_EQ(ROUNDNESS.load(), 0.55f);
    set_roundness(-1.0f);
    EXPECT_FLOAT_EQ(ROUNDNESS.load(), 0.0f);
    set_roundness(7.0f);
    EXPECT_FLOAT_EQ(ROUNDNESS.load(), 1.0f);
    EXPECT_FALSE(set_roundness(1.0f));
}

TEST_F(SettingsValues, StepUiScaleClampsBeforeRounding) {
    struct Case {
        float from;
        int steps;
        bool fine;
        float to;
    };
    // Three coarse steps down from 0.6 and two up from 2.98 stop at the limits 0.5 and 3.0, a fine
    // step is 0.01, and zero steps keep the scale but still set both flags.
    for (auto c : {Case{0.6f, -3, false, 0.5f}, Case{1.0f, 1, true, 1.01f}, Case{2.98f, 2, false, 3.0f},
                   Case{1.0f, 0, false, 1.0f}}) {
        UI_SCALE.store(c.from);
        // Cleared in each round, since the round before leaves both flags set.
        CONFIG_DIRTY.store(false);
        UI_SCALE_SET.store(false);
        step_ui_scale(c.steps, c.fine);
        EXPECT_FLOAT_EQ(UI_SCALE.load(), c.to) << c.from << " " << c.steps;
        EXPECT_TRUE(CONFIG_DIRTY.load()) << "set_ui_scale marks the file dirty in every case";
        EXPECT_TRUE(UI_SCALE_SET.load());
    }
}

TEST_F(SettingsValues, SetUiScaleReportsChangeAndClamps) {
    EXPECT_TRUE(set_ui_scale(9.0f));
    EXPECT_FLOAT_EQ(UI_SCALE.load(), 3.0f);
    EXPECT_FALSE(set_ui_scale(3.0f));
    EXPECT_FALSE(set_ui_scale(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FLOAT_EQ(UI_SCALE.load(), 3.0f);
}

TEST_F(SettingsValues, PhysicalToLogical) {
    struct Case {
        float scale;
        std::uint32_t w, h;
        LogicalSize out;
    };
    // Each side is divided by the scale, rounded and kept between 1 and the largest 32-bit value:
    // 1 / 3 becomes 1, 1081 / 2 is 540.5 and becomes 541, 100 / 1.5 is 66.7 and becomes 67, and
    // 4,000,000,000 / 0.5 stops at 4,294,967,295.
    for (auto c : {Case{3.0f, 1, 1, {1, 1}}, Case{2.0f, 1920, 1081, {960, 541}}, Case{1.0f, 0, 0, {1, 1}},
                   Case{0.5f, 4'000'000'000u, 7, {4'294'967'295u, 14}}, Case{1.5f, 100, 100, {67, 67}}}) {
        UI_SCALE.store(c.scale);
        EXPECT_EQ(physical_to_logical(c.w, c.h), c.out) << c.scale << " " << c.w;
    }
}

TEST_F(SettingsValues, AnimateToward) {
    float v = 0.0f;
    // The last three arguments are the seconds passed, the duration and epsilon. The 0.1 s is cut
    // to 0.033, and 0.033 / 0.2 moves the value by 0.165; true means it is still on its way.
    EXPECT_TRUE(animate_toward(v, 1.0f, 0.1f, 0.2f, 0.001f));
    EXPECT_NEAR(v, 0.165f, 1e-6f) << "the time step is capped at 33 ms";

    v = 0.999f;
    // Only 0.001 is left, less than the epsilon of 0.01, so the value lands exactly on the target
    // and false tells that the motion is over.
    EXPECT_FALSE(animate_toward(v, 1.0f, 0.016f, 0.2f, 0.01f)) << "within epsilon snaps";
    EXPECT_EQ(v, 1.0f);

    v = 1.0f;
    EXPECT_TRUE(animate_toward(v, 0.0f, 0.01f, 1.0f, 0.001f));
    EXPECT_NEAR(v, 0.99f, 1e-6f);

    ANIMATIONS.store(false);
    v = 0.0f;
    EXPECT_FALSE(animate_toward(v, 1.0f, 0.016f, 0.2f, 0.001f)) << "animations off land at once";
    EXPECT_EQ(v, 1.0f);
}

TEST_F(SettingsValues, SidebarOrderOnlyTakesPermutations) {
    EXPECT_FALSE(unpack_sidebar_order().has_value());
    const std::array<std::uint8_t, 6> good{5, 0, 1, 4, 2, 3};
    EXPECT_TRUE(set_sidebar_order(good));
    EXPECT_EQ(unpack_sidebar_order(), good);
    // The first repeats 4 and lacks 5, the second holds 6, which is outside 0 to 5.
    for (auto bad : {std::array<std::uint8_t, 6>{0, 1, 2, 3, 4, 4}, std::array<std::uint8_t, 6>{0, 1, 2, 3, 4, 6}}) {
        EXPECT_FALSE(set_sidebar_order(bad));
        EXPECT_EQ(unpack_sidebar_order(), good) << "left unchanged";
    }
}

TEST_F(SettingsValues, SectionBitMapsSectionKinds) {
    // SectionKind: Layouts, Recents, Bookmarks, Tags, Storage, Places.
    const std::uint8_t expect[6] = {5, 0, 1, 4, 2, 3};
    for (std::uint8_t k = 0; k < 6; ++k) {
        EXPECT_EQ(section_bit(k), expect[k]);
        EXPECT_EQ(section_mask(k), 1u << expect[k]);
    }
}

TEST_F(SettingsValues, BookmarksDropEmptyAndDuplicatePaths) {
    // The first spelling of a path stays and the order is kept: the later two spellings of docs
    // fall away against the first entry.
    set_bookmarks({"/home/u/docs", "", "/home/u//docs/", "/home/u/music", "/home/u/./docs"});
    const std::vector<fs::path> want{"/home/u/docs", "/home/u/music"};
    EXPECT_EQ(bookmark_paths(), want);
    EXPECT_TRUE(same_path("/a/b", "/a/b/"));
    EXPECT_FALSE(same_path("/a/b", "/a/B"));
    EXPECT_FALSE(same_path("/a/b", "a/b"));
}

// Paths compare by their components: repeated separators, "." components and a trailing separator
// do not matter; case and a leading separator do. Thousands of bookmarks are de-duplicated by it.
TEST_F(SettingsValues, PathKeysCompareByComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // A "." is ignored after the first component but counts at the start, so "./a" is not "a".
    // "/a/bc" and "/ab/c" would collide in a key that joined the components without a separator.
    const Case cases[] = {{"/a/b", "/a/b/", true},   {"/a/b", "/a//b", true},  {"/a/b", "/a/./b", true},
                          {"/a/b", "//a/b", true},   {"/", "//", true},        {"a/.", "a", true},
                          {"./a", "a", false},       {"/a/b", "/a/B", false},  {"/a/b", "a/b", false},
                          {"/a/bc", "/ab/c", false}, {"/a/b", "/a/b/c", false}, {"", ".", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(path_compare_key(c.a) == path_compare_key(c.b), c.same) << c.a << " / " << c.b;
    }
    std::vector<fs::path> many;
    // The last 5000 names repeat p0 to p4999 with a trailing slash: i = 15001 gives "/srv/p1/",
    // the same path as "/srv/p1" from i = 1. Of 20000 entries 15000 remain.
    for (int i = 0; i < 20000; ++i) many.push_back("/srv/p" + std::to_string(i % 15000) + (i >= 15000 ? "/" : ""));
    set_bookmarks(many);
    EXPECT_EQ(bookmark_paths().size(), 15000u);
}

TEST_F(SettingsValues, FontFamilyReportsChange) {
    EXPECT_FALSE(configured_font_family().has_value());
    EXPECT_TRUE(set_font_family("Noto Sans"));
    EXPECT_FALSE(set_font_family("Noto Sans"));
    EXPECT_EQ(configured_font_family(), "Noto Sans");
    EXPECT_TRUE(set_font_family(std::nullopt));
}

TEST_F(SettingsValues, ConfigFolderFollowsXdgConfigHome) {
    EXPECT_EQ(config_folder(), folder());
}

// An absent file gives no value, while a file with no usable line gives an empty string; the two
// must stay distinct.
TEST_F(SettingsValues, ReadGivesNothingWithoutFolderFileOrValidUtf8) {
    EXPECT_FALSE(read_config_file("config.ini").has_value()) << "no settings folder yet";
    EXPECT_FALSE(fs::exists(folder())) << "reading never creates the folder";
    root->write("folvin/bad.ini", "a = \xff\xfe\n");
    // A line that is not UTF-8 is left out on its own; the file still reads (as nothing here).
    EXPECT_EQ(read_config_file("bad.ini"), "");
    root->write("folvin/good.ini", "name = 名字\n");
    EXPECT_EQ(read_config_file("good.ini"), "name = 名字\n");
    // The raw read keeps every byte.
    EXPECT_EQ(read_config_file_bytes("bad.ini"), "a = \xff\xfe\n");
    EXPECT_FALSE(read_config_file_bytes("missing.ini").has_value());
}

TEST_F(SettingsValues, SaveCreatesFolderAndReplacesFile) {
    save_config_file("x.ini", "one\n");
    EXPECT_EQ(test::read_file(folder() / "x.ini"), "one\n");
    save_config_file("x.ini", "two\n");
    EXPECT_EQ(read_config_file("x.ini"), "two\n");
    EXPECT_FALSE(fs::exists(folder() / "x.ini.tmp"));
}

TEST_F(SettingsValues, SaveWithoutCreatableFolderFailsAndTouchesNothing) {
    root->write("blocker", "a file where a folder should be");
    ::setenv("XDG_CONFIG_HOME", (root->path / "blocker").c_str(), 1);
    EXPECT_EQ(save_config_file("x.ini", "data"), std::unexpected(ENOTDIR));
    EXPECT_TRUE(fs::is_regular_file(root->path / "blocker"));
    EXPECT_FALSE(read_config_file("x.ini").has_value());
    // Empties the list of failures so that one noted here does not turn up in another test.
    take_save_failures();
}

// A save that fails (here the settings folder cannot be made: a file stands in its place) is told
// once, in the log and for a toast, and its changes stay marked: the idle saves try again after a
// while (not at every idle), the exit at once, and once a save succeeds the file holds the changes;
// a later failure is told again.
TEST_F(SettingsValues, AFailedSaveIsToldOnceAndItsChangesStayToBeSaved) {
    test::LogCapture log;
    ASSERT_TRUE(log.installed) << "no log capture: another log sink was installed first";
    take_save_failures();
    root->write("blocked", "a file where the folder of the settings folder should be");
    ::setenv("XDG_CONFIG_HOME", (root->path / "blocked").c_str(), 1);
    std::atomic<bool> dirty{true};
    int formatted = 0;
    std::string text = "value = 1\n";
    // Counts the tries that get as far as building the text, and captures the text by reference so
    // that a later change to it is what gets saved.
    const auto format = [&] {
        ++formatted;
        return text;
    };
    // Later times are computed from this one and passed in, so the retry delay passes without
    // sleeping.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(save_dirty_file(dirty, "y.ini", format, SaveMoment::idle, t0));
    EXPECT_TRUE(dirty.load()) << "the changes are still to be saved";
    const fs::path file = root->path / "blocked" / "folvin" / "y.ini";
    EXPECT_EQ(take_save_failures(), (std::vector<SaveFailure>{{file, std::strerror(ENOTDIR)}}));
    EXPECT_EQ(log.count(file.native()), 1u) << log.text();

    // The idle saves leave it alone for a while; then they try again, and tell nothing new.
    EXPECT_FALSE(save_dirty_file(dirty, "y.ini", format, SaveMoment::idle, t0 + std::chrono::seconds(1)));
    EXPECT_EQ(formatted, 1);
    // The delay counts as over at exactly SAVE_RETRY_DELAY after the failure.
    EXPECT_FALSE(save_dirty_file(dirty, "y.ini", format, SaveMoment::idle, t0 + SAVE_RETRY_DELAY));
    EXPECT_EQ(formatted, 2);
    EXPECT_FALSE(save_dirty_file(dirty, "y.ini", format, SaveMoment::exit, t0 + SAVE_RETRY_DELAY));
    EXPECT_EQ(formatted, 3) << "the exit tries at once";
    EXPECT_TRUE(take_save_failures().empty());
    EXPECT_EQ(log.count(file.native()), 1u) << log.text();

    // The way is free again: the next save writes the latest changes and clears the flag.
    fs::remove(root->path / "blocked");
    text = "value = 2\n";
    // The last failed tries were at one delay, so two delays is again late enough for an idle
    // save.
    EXPECT_TRUE(save_dirty_file(dirty, "y.ini", format, SaveMoment::idle, t0 + 2 * SAVE_RETRY_DELAY));
    EXPECT_FALSE(dirty.load());
    EXPECT_EQ(test::read_file(file), "value = 2\n");
    // False means that nothing was saved, whether the try failed or, as here, the flag was clear.
    EXPECT_FALSE(save_dirty_file(dirty, "y.ini", format));
    EXPECT_EQ(formatted, 4) << "nothing to save";

    // A failure after the success is told again.
    fs::remove_all(root->path / "blocked");
    root->write("blocked", "blocked again");
    // The successful save cleared the flag, and without it the next call would have nothing to
    // try.
    dirty = true;
    EXPECT_FALSE(save_dirty_file(dirty, "y.ini", format, SaveMoment::idle, t0 + 3 * SAVE_RETRY_DELAY));
    EXPECT_EQ(take_save_failures().size(), 1u);
}

TEST_F(SettingsValues, FailingWriteLeavesPreviousFileIntact) {
    ASSERT_TRUE(save_file_atomically(folder(), "c.ini", "old complete file\n").has_value());
    // The disk fills up half-way through the new text.
    bool first = true;
    // The first call writes half and reports that short count, which makes the saver call again
    // for the rest; the second call fails.
    WriteFn half = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (first) {
            first = false;
            return ::write(fd, data, size / 2);
        }
        errno = ENOSPC;
        return -1;
    };
    auto r = save_file_atomically(folder(), "c.ini", "new text that does not fit on the disk\n", half);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ENOSPC);
    EXPECT_EQ(test::read_file(folder() / "c.ini"), "old complete file\n");
    EXPECT_FALSE(fs::exists(folder() / "c.ini.tmp")) << "the partial temporary file is removed";
}

TEST_F(SettingsValues, RenameFailureLeavesPreviousFileAndNoTemp) {
    ASSERT_TRUE(save_file_atomically(folder(), "d.ini", "old\n").has_value());
    // Runs the two steps of a save apart, so that the target can be spoiled between them.
    ASSERT_TRUE(write_temp_file(folder(), "d.ini", "new\n").has_value());
    // Make the rename impossible: the target becomes a non-empty folder.
    fs::remove(folder() / "d.ini");
    // A file cannot be renamed over a folder, so replace_with_temp fails and has to remove the
    // temporary file itself.
    fs::create_directories(folder() / "d.ini" / "x");
    EXPECT_FALSE(replace_with_temp(folder(), "d.ini").has_value());
    EXPECT_FALSE(fs::exists(folder() / "d.ini.tmp")) << "no temporary file stays behind";
    EXPECT_TRUE(fs::is_directory(folder() / "d.ini" / "x"));
}

TEST_F(SettingsValues, KillBetweenWriteAndRenameLeavesPreviousFile) {
    ASSERT_TRUE(save_file_atomically(folder(), "e.ini", "previous\n").has_value());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGKILL cannot be caught, so no cleanup runs in the child. Exit code 3 is reached only when
    // the temporary file could not be written, and the WIFSIGNALED check then fails; _exit skips
    // the test program's own exit handlers.
    if (child == 0) {
        // The process dies right after writing the temporary file, before the rename.
        if (write_temp_file(folder(), "e.ini", "next\n")) ::raise(SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(read_config_file("e.ini"), "previous\n");
    EXPECT_EQ(test::read_file(folder() / "e.ini.tmp"), "next\n");
    // The next save replaces both.
    save_config_file("e.ini", "after\n");
    EXPECT_EQ(read_config_file("e.ini"), "after\n");
    EXPECT_FALSE(fs::exists(folder() / "e.ini.tmp"));
}

TEST_F(SettingsValues, Utf8Validation) {
    struct Case {
        std::string_view bytes;
        bool ok;
    };
    for (auto c : {Case{"plain", true}, Case{"中文", true}, Case{"\xf0\x9f\x98\x80", true},
                   Case{"\xc0\xaf", false} /* overlong */, Case{"\xed\xa0\x80", false} /* surrogate */,
                   Case{"\xe4\xb8", false} /* truncated */, Case{"\xf4\x90\x80\x80", false} /* > U+10FFFF */,
                   Case{"\x80", false}}) {
        EXPECT_EQ(base::is_valid_utf8(c.bytes), c.ok) << c.bytes;
    }
}

TEST_F(SettingsValues, LinkUnderTheTemporaryNameIsNotFollowed) {
    fs::create_directories(folder());
    const fs::path victim = root->write("victim.txt", "keep me\n");
    // Opening this name plainly for writing would go through the link and overwrite victim.txt, so
    // the save must put a file of its own there.
    fs::create_symlink(victim, folder() / "f.ini.tmp");
    save_config_file("f.ini", "saved\n");
    EXPECT_EQ(test::read_file(victim), "keep me\n");
    EXPECT_EQ(read_config_file("f.ini"), "saved\n");
}

TEST_F(SettingsValues, OnlyRegularFilesAreRead) {
    // A folder can be opened read-only without an error, so the file type has to be checked as
    // well.
    fs::create_directories(folder() / "dir.ini");
    EXPECT_FALSE(read_config_file("dir.ini").has_value());
    ASSERT_EQ(::mkfifo((folder() / "pipe.ini").c_str(), 0600), 0);
    EXPECT_FALSE(read_config_file("pipe.ini").has_value()) << "a pipe is not opened (it would block)";
}

TEST_F(SettingsValues, SaveInterruptedAtAnyByteLeavesPreviousFile) {
    const std::string previous = "previous complete file\n";
    const std::string next = "the next text, cut somewhere\n";
    ASSERT_TRUE(save_file_atomically(folder(), "g.ini", previous).has_value());
    for (std::size_t cut = 0; cut <= next.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The write fails after `cut` bytes (a full disk, an I/O error).
        std::size_t left = cut;
        // Writes no more than what is left and then fails with EIO. The short counts also make the
        // saver loop over the rest.
        WriteFn failing = [&](int fd, const void* data, std::size_t size) -> ssize_t {
            if (left == 0) {
                errno = EIO;
                return -1;
            }
            const ssize_t w = ::write(fd, data, std::min(size, left));
            if (w > 0) left -= static_cast<std::size_t>(w);
            return w;
        };
        // With cut equal to the full length the write never fails, so only the killed child is
        // tested there.
        if (cut < next.size()) {
            EXPECT_FALSE(save_file_atomically(folder(), "g.ini", next, failing).has_value());
            EXPECT_EQ(read_config_file("g.ini"), previous);
        }
        // The process dies after `cut` bytes.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // This lives in the child's own copy of memory. With cut 0 the child dies at its first
            // write, when the temporary file already exists but is empty.
            std::size_t budget = cut;
            WriteFn dying = [&](int fd, const void* data, std::size_t size) -> ssize_t {
                if (budget == 0) ::raise(SIGKILL);
                const ssize_t w = ::write(fd, data, std::min(size, budget));
                if (w > 0) budget -= static_cast<std::size_t>(w);
                return w;
            };
            (void)write_temp_file(folder(), "g.ini", next, dying);
            ::raise(SIGKILL);  // a complete temporary file, killed before the rename
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(read_config_file("g.ini"), previous);
        // For cut 5 this is "the n". The leftover stays, so the next round's save also starts with
        // a stale temporary file in place.
        EXPECT_EQ(test::read_file(folder() / "g.ini.tmp"), next.substr(0, cut));
    }
    save_config_file("g.ini", next);
    EXPECT_EQ(read_config_file("g.ini"), next);
}

TEST_F(SettingsValues, SaveHoldsTheFolderLockUntilTheRename) {
    // Two running copies of the program save at once (both end with the session): the second
    // must wait until the first has renamed its temporary file.
    ASSERT_TRUE(save_file_atomically(folder(), "h.ini", "old\n").has_value());
    // The child reports on ready that it is half-way, and the parent releases it through go.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool paused = false;
        WriteFn pausing = [&](int fd, const void* data, std::size_t size) -> ssize_t {
            // Half of a single byte would be 0 and the save would make no progress, so the last
            // byte is written whole.
            const ssize_t w = ::write(fd, data, size / 2 ? size / 2 : size);
            // Pauses only after the first write, blocking until the parent answers. Exit code 4 is
            // a failed pipe exchange, 5 a failed save.
            if (!paused) {
                paused = true;
                char c = 1;
                if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(4);
            }
            return w;
        };
        ::_exit(save_file_atomically(folder(), "h.ini", "from the other copy\n", pausing) ? 0 : 5);
    }
    char c = 0;
    // Blocks until the child is known to be inside the save, so the lock check needs no sleep.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // The other copy is half-way through its temporary file: the folder is locked.
    const int dir = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // A flock lock belongs to the open file description, so this separately opened descriptor
    // competes with the child's; LOCK_NB turns the wait into EWOULDBLOCK.
    EXPECT_NE(::flock(dir, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // This takes the lock, so dir has to be closed before the last save, which would otherwise
    // wait for a lock held by its own process.
    EXPECT_EQ(::flock(dir, LOCK_EX | LOCK_NB), 0) << "released after the save";
    ::close(dir);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    EXPECT_EQ(read_config_file("h.ini"), "from the other copy\n");
    save_config_file("h.ini", "mine\n");
    EXPECT_EQ(read_config_file("h.ini"), "mine\n");
}

TEST_F(SettingsValues, LeadingByteOrderMarkIsDropped) {
    // Left in, the three bytes EF BB BF would stand in front of the first key.
    root->write("folvin/bom.ini", "\xEF\xBB\xBFtheme = light\n");
    EXPECT_EQ(read_config_file("bom.ini"), "theme = light\n");
    root->write("folvin/inner.ini", "a\xEF\xBB\xBF\n");
    EXPECT_EQ(read_config_file("inner.ini"), "a\xEF\xBB\xBF\n") << "only a leading mark";
}
