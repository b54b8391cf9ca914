// The preview cache: file kinds, keys, requests started once, failures kept while the file stays as
// it is, a changed file decoded again, PDF password states, the text cache, and queued decodes
// dropped once no frame asks for them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "preview/decode_pool.h"
#include "preview/file_kinds.h"
#include "preview/image_makers.h"
#include "preview/preview_cache.h"
#include "preview/texture_keys.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"

namespace folvin::test {
namespace {

using namespace std::chrono_literals;

TEST(FileKinds, ByExtensionAndWholeName) {
    struct Case {
        const char* name;
        bool image, text, pdf;
    };
    const Case cases[] = {
        {"IMG.JPG", true, false, false},   {"a.webp", true, false, false},  {"Readme", false, true, false},
        {"LICENSE", false, true, false},   {"notes.PDF", false, false, true}, {"archive.tar.gz", false, false, false},
        {"Makefile.am", false, false, false}, {"Makefile", false, true, false}, {".bashrc", false, true, false},
        {"main.rs", false, true, false},   {"icon.svg", false, true, false}, {"x.ico", true, false, false},
        {"no_extension", false, false, false}, {"Cargo.lock", false, true, false}, {"bad\xFF.txt", false, true, false},
        {"a.tx\xFF", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path p = std::filesystem::path("/data") / c.name;
        EXPECT_EQ(preview::is_image_file(p), c.image);
        EXPECT_EQ(preview::is_text_file(p), c.text);
        EXPECT_EQ(preview::is_pdf_file(p), c.pdf);
    }
}

TEST(TextureKeys, KindsOfOnePathNeverShareAKey) {
    const std::filesystem::path p = "/data/doc.pdf";
    const std::uint64_t k = preview::preview_key(p);
    EXPECT_EQ(k, preview::preview_key(std::filesystem::path("/data/doc.pdf")));
    EXPECT_NE(k, preview::preview_key("/data/doc2.pdf"));
    EXPECT_EQ(preview::pdf_page_key(p, 0), k ^ 0x5044465F70675F00ull);
    EXPECT_EQ(preview::pdf_page_key(p, 3), k ^ 0x5044465F70675F00ull ^ (3ull * 0x9E3779B97F4A7C15ull));
    EXPECT_EQ(preview::thumb_key(p), k ^ 0x7468756D625F3235ull);
    EXPECT_EQ(preview::pdf_thumb_key(p), k ^ 0x5044465F74686D62ull);
    const std::set<std::uint64_t> all{k, preview::thumb_key(p), preview::pdf_thumb_key(p), preview::pdf_page_key(p, 0),
                                      preview::pdf_page_key(p, 1)};
    EXPECT_EQ(all.size(), 5u);
    EXPECT_NE(preview::large_icon_key(files::IconKey::for_extension("txt")),
              preview::large_icon_key(files::IconKey::for_extension("pdf")));
}

TEST(TextureKeys, TheStampNamesOneVersionOfAPath) {
    const std::uint64_t k = preview::thumb_key("/data/a.png");
    EXPECT_EQ(preview::stamped_key(k, {}), k);  // a row whose size and time are not read yet
    const preview::FileStamp s{100, 133'000'000'000'000'000ull};
    EXPECT_EQ(preview::stamped_key(k, s), preview::stamped_key(k, s));
    const std::set<std::uint64_t> all{k, preview::stamped_key(k, s), preview::stamped_key(k, {101, s.modified}),
                                      preview::stamped_key(k, {100, s.modified + 1}),
                                      preview::stamped_key(preview::thumb_key("/data/b.png"), s),
                                      preview::stamped_key(preview::preview_key("/data/a.png"), s)};
    EXPECT_EQ(all.size(), 6u);
    files::FileEntry e;
    e.size = 7;
    e.modified = 42;
    EXPECT_EQ(preview::file_stamp(e), (preview::FileStamp{7, 42}));
    e.modified.reset();
    EXPECT_EQ(preview::file_stamp(e), (preview::FileStamp{7, 0}));
}

// The size and time of a file as a listing's row has them.
preview::FileStamp stamp_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return {static_cast<std::uint64_t>(st.st_size),
            files::filetime_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec))};
}

// A preview record on a pool of its own, counting wakes.
struct Fixture {
    std::atomic<int> wakes{0};
    preview::PreviewState state;
    std::vector<std::uint64_t> uploaded;

    explicit Fixture(std::size_t workers = 2)
        : state(preview::PreviewState::make([this] { ++wakes; }, std::make_shared<preview::DecodePool>(workers))) {}

    preview::UploadFn upload(std::vector<std::uint64_t> evict = {}, bool refuse = false) {
        return [this, evict, refuse](std::uint64_t key, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
            uploaded.push_back(key);
            return preview::UploadAnswer{evict, refuse};
        };
    }

    // Drains and ingests until nothing is pending (at most 10 s).
    void settle(const preview::UploadFn& up) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            preview::drain_preview_channels(state);
            preview::ingest_decoded_images(state, up);
            preview::ingest_text_previews(state, ui::TextShaper([](std::string_view s) {
                render::TextLabel l;
                l.text = std::string(s);
                return l;
            }));
            const bool loading = std::any_of(state.text.previews.begin(), state.text.previews.end(),
                                             [](const auto& e) { return e.second.loading_more; });
            if (state.cache.pending.empty() && state.text.pending.empty() && !loading) return;
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "decodes did not finish";
            std::this_thread::sleep_for(5ms);
        }
    }
};

TEST(PreviewCache, ThumbnailRequestsByKind) {
    preview::FrameRequests r;
    preview::request_thumbnail(r, "/d/a.png");
    preview::request_thumbnail(r, "/d/b.pdf");
    preview::request_thumbnail(r, "/d/c.txt");
    ASSERT_EQ(r.images.size(), 1u);
    EXPECT_EQ(r.images[0].key, preview::thumb_key("/d/a.png"));
    EXPECT_EQ(r.images[0].size, 256u);
    ASSERT_EQ(r.pdf_pages.size(), 1u);
    EXPECT_EQ(r.pdf_pages[0].key, preview::pdf_thumb_key("/d/b.pdf"));
    EXPECT_EQ(r.pdf_pages[0].page, 0u);
    EXPECT_EQ(r.pdf_pages[0].size, 256u);
    EXPECT_TRUE(r.texts.empty());
}

TEST(PreviewCache, OneDecodePerKeyAndFailuresAreKept) {
    TempDir dir;
    const auto good = dir.path / "a.png";
    const auto bad = dir.path / "b.png";
    write_bytes(good, make_png(Picture::solid(300, 200, {1, 2, 3, 255})));
    Bytes cut = make_png(Picture::solid(300, 200, {1, 2, 3, 255}));
    cut.resize(cut.size() / 2);
    write_bytes(bad, cut);
    Fixture f;
    preview::FrameRequests r;
    // Two panes showing the same image in one frame: one decode.
    r.images.push_back({good, preview::preview_key(good), 2048});
    r.images.push_back({good, preview::preview_key(good), 2048});
    r.images.push_back({bad, preview::preview_key(bad), 2048});
    EXPECT_EQ(preview::start_decodes(f.state, r), 2u);
    f.settle(f.upload());
    EXPECT_EQ(f.state.cache.size_of(preview::preview_key(good))->width, 300u);
    EXPECT_TRUE(f.state.cache.failed.contains(preview::preview_key(bad)));
    EXPECT_EQ(f.uploaded.size(), 1u);
    EXPECT_GE(f.wakes.load(), 2);
    // Loaded and failed keys start nothing; a forgotten (evicted) one is decoded again.
    EXPECT_EQ(preview::start_decodes(f.state, r), 0u);
    f.state.cache.forget(preview::preview_key(good));
    EXPECT_EQ(preview::start_decodes(f.state, r), 1u);
    f.settle(f.upload());
    EXPECT_TRUE(f.state.cache.loaded(preview::preview_key(good)));
    ASSERT_TRUE(preview::image_texture(f.state.cache, good));
    EXPECT_FALSE(preview::thumb_texture(f.state.cache, good));
    EXPECT_TRUE(preview::has_preview_texture(f.state.cache, 0, good));
}

TEST(PreviewCache, UploadAnswersDecideTheKeys) {
    Fixture f;
    f.state.parked.push_back({.path = "/a.png", .pixels = Bytes(16), .width = 2, .height = 2, .key = 1});
    f.state.cache.sizes[9] = {4, 4};
    f.state.cache.pending = {1};
    EXPECT_EQ(preview::ingest_decoded_images(f.state, f.upload({9})), 1u);
    EXPECT_TRUE(f.state.cache.loaded(1));
    EXPECT_FALSE(f.state.cache.loaded(9));  // evicted: asked again when wanted
    EXPECT_FALSE(f.state.cache.failed.contains(9));
    f.state.parked.push_back({.path = "/b.png", .pixels = Bytes(16), .width = 2, .height = 2, .key = 2});
    EXPECT_EQ(preview::ingest_decoded_images(f.state, f.upload({}, true)), 0u);
    EXPECT_TRUE(f.state.cache.failed.contains(2));
}

TEST(PreviewCache, PasswordStatesFollowTheirAttempts) {
    Fixture f;
    const std::filesystem::path pdf = "/d/secret.pdf";
    const std::uint64_t doc = preview::preview_key(pdf);
    const std::uint64_t page = preview::pdf_page_key(pdf, 0);
    auto answer = [&](std::uint32_t attempt) {
        f.state.cache.pending.insert(page);
        f.state.results.sender().send({.path = pdf, .key = page, .needs_password = true, .attempt = attempt});
        preview::drain_preview_channels(f.state);
    };
    auto needed = [&]() -> std::optional<bool> {
        auto it = f.state.cache.pdf_passwords.find(doc);
        if (it == f.state.cache.pdf_passwords.end()) return std::nullopt;
        if (auto* n = std::get_if<preview::PdfPasswordNeeded>(&it->second)) return n->wrong_attempt;
        return std::nullopt;
    };
    answer(0);
    EXPECT_EQ(needed(), std::optional<bool>(false));
    EXPECT_FALSE(f.state.cache.pending.contains(page));
    EXPECT_FALSE(f.state.cache.failed.contains(page));
    EXPECT_TRUE(f.state.parked.empty());
    // While a password is needed no page decode starts.
    preview::FrameRequests r;
    r.pdf_pages.push_back({pdf, page, 0, 2048});
    EXPECT_EQ(preview::start_decodes(f.state, r), 0u);

    f.state.cache.give_pdf_password(doc, "wrong");
    // A late answer of the attempt before the password says nothing about it.
    answer(0);
    EXPECT_FALSE(needed().has_value());
    // The password's own answer: wrong.
    answer(1);
    EXPECT_EQ(needed(), std::optional<bool>(true));
    // Another page of the same attempt keeps the mark.
    answer(1);
    EXPECT_EQ(needed(), std::optional<bool>(true));
    f.state.cache.give_pdf_password(doc, "right");
    EXPECT_EQ(f.state.cache.pdf_attempts.at(doc), 2u);
    EXPECT_TRUE(std::holds_alternative<preview::PdfPasswordGiven>(f.state.cache.pdf_passwords.at(doc)));
}

TEST(PreviewCache, PageCountsAreKeptByDocument) {
    Fixture f;
    f.state.results.sender().send({.path = "/d/a.pdf", .pixels = Bytes(4), .width = 1, .height = 1,
                                   .key = preview::pdf_page_key("/d/a.pdf", 0), .page_count = 12});
    EXPECT_TRUE(preview::drain_preview_channels(f.state));
    EXPECT_EQ(preview::pdf_page_count(f.state.cache, "/d/a.pdf"), std::optional<std::uint16_t>(12));
    EXPECT_FLOAT_EQ(preview::pdf_page_aspect(f.state.cache, "/d/a.pdf"), 1.414f);
    preview::ingest_decoded_images(f.state, f.upload());
    f.state.cache.mark_ready(preview::pdf_page_key("/d/a.pdf", 0), 100, 150);
    EXPECT_FLOAT_EQ(preview::pdf_page_aspect(f.state.cache, "/d/a.pdf"), 1.5f);
    EXPECT_TRUE(preview::has_preview_texture(f.state.cache, 5, "/d/a.pdf"));  // page 0 stands in
}

TEST(PreviewCache, TextPreviewsAreCachedSixteenAtATime) {
    TempDir dir;
    Fixture f;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 17; ++i) files.push_back(dir.write("f" + std::to_string(i) + ".txt", "hello\n"));
    for (const auto& p : files) {
        preview::FrameRequests r;
        r.texts.push_back({preview::preview_key(p), p});
        preview::start_decodes(f.state, r);
        f.settle(f.upload());
    }
    EXPECT_EQ(f.state.text.previews.size(), 16u);
    EXPECT_FALSE(preview::text_preview_entry(f.state.text, files[0]));
    ASSERT_TRUE(preview::text_preview_entry(f.state.text, files[16]));
    EXPECT_EQ(preview::text_preview_entry(f.state.text, files[16])->lines[0].text, "hello");
    // The first one is read again when it is shown again.
    preview::FrameRequests again;
    again.texts.push_back({preview::preview_key(files[0]), files[0]});
    EXPECT_EQ(preview::start_decodes(f.state, again), 1u);
    f.settle(f.upload());
    EXPECT_TRUE(preview::text_preview_entry(f.state.text, files[0]));
    EXPECT_FALSE(preview::text_preview_entry(f.state.text, files[1]));
}

TEST(PreviewCache, TextContinuationsAppendOnlyWhereTheEntryEnds) {
    TempDir dir;
    std::string text;
    for (int i = 1; i <= 1200; ++i) text += std::to_string(i) + "\n";
    const auto path = dir.write("long.txt", text);
    Fixture f;
    preview::FrameRequests r;
    r.texts.push_back({preview::preview_key(path), path});
    preview::start_decodes(f.state, r);
    f.settle(f.upload());
    const preview::TextPreview* e = preview::text_preview_entry(f.state.text, path);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->lines.size(), 500u);
    EXPECT_TRUE(e->more);
    // Scrolled far from the end: nothing more is read; near it, the next chunk.
    EXPECT_FALSE(preview::continue_text_preview(f.state, path, 0, 400, 14));
    const float near_end = 14 * 1.3f * 300;
    EXPECT_TRUE(preview::continue_text_preview(f.state, path, near_end, 400, 14));
    EXPECT_FALSE(preview::continue_text_preview(f.state, path, near_end, 400, 14));  // one at a time
    f.settle(f.upload());
    e = preview::text_preview_entry(f.state.text, path);
    EXPECT_EQ(e->lines.size(), 1000u);
    EXPECT_EQ(e->lines[500].text, "501");
    // A chunk that starts anywhere else than the entry's end is left over from something else.
    const std::uint64_t key = preview::preview_key(path);
    f.state.text.previews[key].loading_more = true;
    f.state.text_results.sender().send({.status = preview::TextStatus::more, .next_offset = 1, .lines = {"x"},
                                        .path = path, .key = key, .start_offset = 3});
    preview::drain_preview_channels(f.state);
    preview::ingest_text_previews(f.state, ui::TextShaper([](std::string_view) { return render::TextLabel{}; }));
    EXPECT_EQ(preview::text_preview_entry(f.state.text, path)->lines.size(), 1000u);
}

// One frame's request for a file as it is on disk now: its full picture (images) or its text.
preview::FrameRequests ask_for(const std::filesystem::path& p) {
    preview::FrameRequests r;
    if (preview::is_image_file(p))
        r.images.push_back({p, preview::preview_key(p), preview::kFullSize, stamp_of(p)});
    else
        r.texts.push_back({preview::preview_key(p), p, stamp_of(p)});
    return r;
}

// A picture rewritten in place (another size, a later time) is decoded again; its old picture is
// shown until the new one is in, and the same version asked again starts nothing.
TEST(PreviewCache, AFileRewrittenInPlaceIsDecodedAgain) {
    TempDir dir;
    const auto p = dir.path / "a.png";
    write_bytes(p, make_png(Picture::solid(300, 200, {200, 0, 0, 255})));
    Fixture f;
    EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 1u);
    f.settle(f.upload());
    const std::optional<preview::TextureRef> first = preview::image_texture(f.state.cache, p);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 300u);
    EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 0u);

    write_bytes(p, make_png(Picture::solid(120, 80, {0, 0, 200, 255})));
    EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 1u);
    const std::optional<preview::TextureRef> meanwhile = preview::image_texture(f.state.cache, p);
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->key, first->key);
    f.settle(f.upload());
    const std::optional<preview::TextureRef> second = preview::image_texture(f.state.cache, p);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width, 120u);
    EXPECT_NE(second->key, first->key);
    EXPECT_EQ(f.uploaded.size(), 2u);
    EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 0u);
    // The same with only the time changed.
    const auto later = std::filesystem::last_write_time(p) + std::chrono::seconds(5);
    std::filesystem::last_write_time(p, later);
    EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 1u);
    f.settle(f.upload());
    EXPECT_EQ(f.uploaded.size(), 3u);
}

// A growing text file: the text shown keeps the old lines until the new ones are read, then shows
// them; the old version leaves the text cache at once.
TEST(PreviewCache, AGrowingTextFileShowsItsNewLines) {
    TempDir dir;
    const auto p = dir.write("growing.log", "one\n");
    Fixture f;
    preview::start_decodes(f.state, ask_for(p));
    f.settle(f.upload());
    // "one" and the empty line after the last line break.
    ASSERT_TRUE(preview::text_preview_entry(f.state.text, p));
    EXPECT_EQ(preview::text_preview_entry(f.state.text, p)->lines.size(), 2u);
    std::ofstream(p, std::ios::app) << "two\nthree\n";
    EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 1u);
    ASSERT_TRUE(preview::text_preview_entry(f.state.text, p));
    EXPECT_EQ(preview::text_preview_entry(f.state.text, p)->lines.size(), 2u);
    f.settle(f.upload());
    const preview::TextPreview* e = preview::text_preview_entry(f.state.text, p);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->lines.size(), 4u);
    EXPECT_EQ(e->lines[2].text, "three");
    EXPECT_EQ(f.state.text.previews.size(), 1u);
    EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 0u);
}

// A file that could not be previewed (a picture cut short while it downloads, an empty log) is not
// tried again while it stays as it is, and is once it changes; a version that fails after one that
// loaded leaves nothing shown.
TEST(PreviewCache, AFailedFileIsTriedAgainOnceItChanges) {
    const Bytes png = make_png(Picture::solid(64, 32, {9, 200, 9, 255}));
    const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    struct Case {
        const char* name;
        std::string broken, whole;
    };
    const Case cases[] = {
        {"download.png", std::string(cut.begin(), cut.end()), std::string(png.begin(), png.end())},
        {"empty.log", "", "first line\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Fixture f;
        const auto p = dir.write(c.name, c.broken);
        const auto shown = [&] {
            return preview::is_image_file(p) ? preview::image_texture(f.state.cache, p).has_value()
                                             : preview::text_preview_entry(f.state.text, p) != nullptr;
        };
        EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 1u);
        f.settle(f.upload());
        EXPECT_FALSE(shown());
        EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 0u) << "not tried again while unchanged";
        dir.write(c.name, c.whole);
        EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 1u) << "tried again once changed";
        f.settle(f.upload());
        EXPECT_TRUE(shown());
        dir.write(c.name, c.broken);
        // Broken as at first, but written later (the clock may not have moved since).
        std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(5));
        EXPECT_EQ(preview::start_decodes(f.state, ask_for(p)), 1u);
        f.settle(f.upload());
        EXPECT_FALSE(shown()) << "the old version is not shown for the broken new one";
    }
}

// Two rows of one file that differ in size (a pane not refreshed yet): each version is decoded once
// and the frame's last request is the one shown; nothing is decoded again frame after frame. A
// request without a stamp starts nothing while a version is shown.
TEST(PreviewCache, TwoVersionsAskedInOneFrameAreEachDecodedOnce) {
    TempDir dir;
    const auto p = dir.path / "a.png";
    write_bytes(p, make_png(Picture::solid(40, 30, {1, 2, 3, 255})));
    Fixture f;
    preview::FrameRequests r;
    r.images.push_back({p, preview::thumb_key(p), 256, {10, 5}});
    r.images.push_back({p, preview::thumb_key(p), 256, {11, 6}});
    EXPECT_EQ(preview::start_decodes(f.state, r), 2u);
    f.settle(f.upload());
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(preview::start_decodes(f.state, r), 0u);
    ASSERT_TRUE(preview::thumb_texture(f.state.cache, p));
    EXPECT_EQ(preview::thumb_texture(f.state.cache, p)->key, preview::stamped_key(preview::thumb_key(p), {11, 6}));
    // A folder thumbnail's picture, whose stamp is not known, takes the version shown.
    r.images.push_back({p, preview::thumb_key(p), 256});
    EXPECT_EQ(preview::start_decodes(f.state, r), 0u);
    EXPECT_EQ(preview::thumb_texture(f.state.cache, p)->key, preview::stamped_key(preview::thumb_key(p), {11, 6}));
}

TEST(PreviewCache, FailedVersionsAreKeptUpToALimit) {
    preview::FailedKeys failed;
    for (std::uint64_t k = 1; k <= preview::kFailedKeysMax + 10; ++k) failed.insert(k);
    EXPECT_EQ(failed.size(), preview::kFailedKeysMax);
    EXPECT_FALSE(failed.contains(10));  // the oldest are tried again when asked
    EXPECT_TRUE(failed.contains(11));
    EXPECT_TRUE(failed.contains(preview::kFailedKeysMax + 10));
}

TEST(DecodePool, QueuedJobsOfKeysNoLongerWantedAreDropped) {
    Fixture f(1);
    TempDir dir;
    // The only worker is kept busy until released.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> busy{false};
    f.state.pool->submit({0, nullptr, [&](const preview::MemoryGate&) {
                              busy = true;
                              released.wait();
                          },
                          {}});
    while (!busy) std::this_thread::sleep_for(1ms);
    const auto a = dir.path / "a.png", b = dir.path / "b.png";
    write_bytes(a, make_png(Picture::solid(8, 8, {9, 9, 9, 255})));
    write_bytes(b, make_png(Picture::solid(8, 8, {9, 9, 9, 255})));
    preview::FrameRequests first;
    first.images = {{a, preview::thumb_key(a), 256}, {b, preview::thumb_key(b), 256}};
    EXPECT_EQ(preview::start_decodes(f.state, first), 2u);
    EXPECT_EQ(f.state.pool->queued(), 2u);
    // The next frame scrolled away from b.
    preview::FrameRequests second;
    second.images = {{a, preview::thumb_key(a), 256}};
    EXPECT_EQ(preview::start_decodes(f.state, second), 0u);
    release.set_value();
    f.settle(f.upload());
    EXPECT_TRUE(f.state.cache.loaded(preview::thumb_key(a)));
    // b was dropped before it started: neither loaded nor failed, so asked again when wanted.
    EXPECT_FALSE(f.state.cache.loaded(preview::thumb_key(b)));
    EXPECT_FALSE(f.state.cache.failed.contains(preview::thumb_key(b)));
    EXPECT_EQ(f.uploaded, (std::vector<std::uint64_t>{preview::thumb_key(a)}));
    EXPECT_EQ(preview::start_decodes(f.state, first), 1u);
    f.settle(f.upload());
    EXPECT_TRUE(f.state.cache.loaded(preview::thumb_key(b)));
}

TEST(DecodePool, RunsOnAFewNamedWorkers) {
    auto pool = std::make_shared<preview::DecodePool>(3);
    std::mutex m;
    std::set<std::string> names;
    std::set<std::thread::id> threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 200; ++i)
        pool->submit({std::uint64_t(i), nullptr, [&](const preview::MemoryGate&) {
                          char name[16] = {};
                          pthread_getname_np(pthread_self(), name, sizeof name);
                          std::lock_guard lock(m);
                          names.insert(name);
                          threads.insert(std::this_thread::get_id());
                          ++done;
                      },
                      {}});
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (done < 200 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(done.load(), 200);
    EXPECT_LE(threads.size(), 3u);
    EXPECT_EQ(names, (std::set<std::string>{"preview-decode"}));
}

long resident_kib() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(DecodePool, APictureFreedAfterItsUploadGoesBackToTheSystem) {
#if defined(FOLVIN_TEST_ASAN) || defined(FOLVIN_TEST_TSAN)
    // A sanitizer's allocator stands in for the C library's: it holds freed blocks back (a
    // quarantine, to catch uses after free) instead of returning them, which is the very thing
    // this test measures of the C library's allocator.
    GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks; the C library's allocator is what is checked here";
#endif
    // An earlier large block freed: the allocator would now keep blocks of that size in the pool of
    // the thread that made them, where freeing them on another thread leaves them resident.
    {
        std::vector<std::uint8_t> earlier(24u << 20, 1);
        ASSERT_EQ(earlier.back(), 1);
    }
    auto pool = std::make_shared<preview::DecodePool>(1);
    std::promise<std::vector<std::uint8_t>> made;
    auto picture = made.get_future();
    const long before = resident_kib();
    pool->submit({1, nullptr, [&](const preview::MemoryGate&) { made.set_value(std::vector<std::uint8_t>(11u << 20, 7)); }, {}});
    {
        // Freed here, as the UI thread frees pixels once they are uploaded.
        const std::vector<std::uint8_t> pixels = picture.get();
        EXPECT_GE(resident_kib() - before, 10 * 1024);
    }
    EXPECT_LT(resident_kib() - before, 2 * 1024);
}

// The names of the process's threads.
std::multiset<std::string> thread_names() {
    std::multiset<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        names.insert(name);
    }
    return names;
}

TEST(DecodePool, PicturesFreedInABurstGoBackToTheSystemOnThePoolsOwnThreadOnceItEnds) {
#if defined(FOLVIN_TEST_ASAN) || defined(FOLVIN_TEST_TSAN)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks; the C library's allocator is what is checked here";
#endif
    auto pool = std::make_shared<preview::DecodePool>(1);
    // Thumbnail-sized pictures made on a worker, in its pool of the allocator, below a small block
    // that stays: freeing them leaves their pages with the allocator.
    struct Made {
        std::vector<std::vector<std::uint8_t>> pictures;
        std::unique_ptr<std::uint8_t[]> above;
    };
    std::promise<Made> made;
    auto future = made.get_future();
    const long before = resident_kib();
    pool->submit({1, nullptr, [&](const preview::MemoryGate&) {
                      Made m;
                      for (int i = 0; i < 40; ++i) m.pictures.emplace_back(512u << 10, 7);
                      m.above = std::make_unique<std::uint8_t[]>(64);
                      made.set_value(std::move(m));
                  },
                  {}});
    Made m = future.get();
    std::uint64_t bytes = 0;
    for (auto& p : m.pictures) bytes += p.capacity();
    m.pictures.clear();
    m.pictures.shrink_to_fit();
    const long freed = resident_kib();
    ASSERT_GE(freed - before, 15 * 1024) << "the allocator gave the pictures back at once";
    pool->freed(bytes);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (freed - resident_kib() < 15 * 1024 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    EXPECT_GE(freed - resident_kib(), 15 * 1024);
    EXPECT_TRUE(thread_names().contains("preview-trim"));
}

}  // namespace
}  // namespace folvin::test
