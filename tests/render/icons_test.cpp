// Icon preparation against a fake icon theme, drawn offscreen (lavapipe): theme icons replace the
// stand-in glyphs once loaded, missing icons keep a drawn glyph, images too large for the atlas are
// treated as missing, and a full atlas is emptied once and refilled from the first wanted key.
// FOLVIN_WRITE_PNG=<dir> writes the rendered image for a human.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/file_types.h"
#include "render/frame_helpers.h"
#include "render/frame_submit.h"
#include "render/icons.h"
#include "support/fake_icon_theme.h"
#include "support/gpu_fixture.h"
#include "support/png_io.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Store = render::IconStore<std::string>;

// A theme "Test" in a temporary folder, with hicolor beside it.
struct ThemeFolder {
    TempDir dir;
    platform::IconBaseDirs base;

    ThemeFolder() {
        // The temporary folder is the one theme directory handed over here, so a test's icons are
        // the files it writes below it.
        base.theme_dirs = {dir.path};
        // Both fixed folders serve one size each, while the scalable one covers 8 to 1024 pixels,
        // so an SVG there still matches a request for 600.
        dir.write("Test/index.theme",
                  "[Icon Theme]\nName=Test\nDirectories=16x16/apps,100x100/apps,scalable/places\n"
                  "[16x16/apps]\nSize=16\nType=Fixed\n[100x100/apps]\nSize=100\nType=Fixed\n"
                  "[scalable/places]\nSize=48\nType=Scalable\nMinSize=8\nMaxSize=1024\n");
        // Hicolor is the fallback every icon theme inherits. Listing no directories, it offers no
        // icons, and a name absent from Test stays missing.
        dir.write("hicolor/index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=\n");
    }

    render::IconThemeSource source() const {
        // The folders are captured by value and the theme is read when the source is called, so
        // icons written after construction but before the first load are found.
        return [base = base] { return platform::load_icon_theme("Test", base); };
    }
};

// Keys are icon names; "folder…" keys stand in with the folder glyph.
struct Describer {
    // The counters are shared pointers because the function from fn() is copied into the store,
    // and the test must see what those copies count. They are atomic because the loader thread may
    // touch them.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> names_on_ui_thread = std::make_shared<std::atomic<bool>>(false);
    // Whichever thread builds the Describer counts as the UI thread, so it has to be the one that
    // calls prepare.
    std::thread::id ui = std::this_thread::get_id();

    std::function<render::IconRequest(const std::string&)> fn() const {
        return [c = calls, flag = names_on_ui_thread, ui = ui](const std::string& key) {
            ++*c;
            render::IconRequest r;
            r.glyph = key.starts_with("folder") ? render::IconGlyph::folder : render::IconGlyph::file;
            // Names are a deferred call, not a ready list. The key is copied into it because the
            // reference may be gone by the time the call runs on another thread.
            r.names = [key, flag, ui] {
                // The flag is set and never cleared, so a single call on the UI thread stays
                // visible until the test checks it.
                if (std::this_thread::get_id() == ui) *flag = true;
                return std::vector<std::string>{key};
            };
            return r;
        };
    }
};

// What the tests share: a GPU, a theme folder and the observed describer. The GPU pointer may be
// null, so a test that draws or needs an atlas skips before using it. Tests create their store
// after the fixture, so it is destroyed before the theme folder.
struct Fixture {
    GpuFixture* gpu = gpu_fixture();
    ThemeFolder theme;
    Describer describer;
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);

    // Each call gives a new store with its own loader and an empty cache, but all of them add to
    // the same call and wake counters.
    Store store() const {
        return Store(describer.fn(), render::IconLoader(theme.source(), [w = wakes] { ++*w; }));
    }
};

// Pointers to C strings do not convert to std::string, so the braces select the vector's range
// constructor rather than a list of two strings.
std::vector<std::string> keys(std::initializer_list<const char*> k) { return {k.begin(), k.end()}; }

// Stands for one frame. Tests call it in pairs around wait_idle: the first call shows glyphs and
// starts the loads, the second takes over what was loaded. The order of the wanted keys matters
// once the atlas is full.
render::PrepareIconsResult prepare(Store& s, render::IconAtlas& atlas, GpuFixture& gpu, const std::vector<std::string>& wanted) {
    return render::prepare_icons(s, atlas, gpu.device().queue, wanted);
}

TEST(IconPreparation, ThemeIconsReplaceGlyphsAndMissingOnesKeepADrawnGlyph) {
    Fixture f;
    if (!f.gpu) GTEST_SKIP() << "no GPU device";
    // The theme files must exist before the first prepare, which starts the loads.
    write_solid_png(f.theme.dir, "Test/16x16/apps/red.png", 16, 16, 230, 20, 20);
    write_solid_svg(f.theme.dir, "Test/scalable/places/folder-blue.svg", "#2050e0");
    auto& d = f.gpu->device();
    // The fixture's error count may already hold errors from earlier tests, so only the difference
    // is checked at the end.
    const uint32_t errors_before = f.gpu->validation_errors();
    render::FrameRenderer renderer;
    render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
    // The renderer's own atlas is used, not a separate one, because the slot numbers stored in the
    // frame are looked up there when it is drawn.
    render::IconAtlas& atlas = *renderer.icon_atlas;
    Store store = f.store();
    const auto wanted = keys({"folder-blue", "red", "missing", "folder-missing"});

    // First frame: nothing loaded yet, every key shows the glyph of its kind at once.
    auto r = prepare(store, atlas, *f.gpu, wanted);
    // Placing glyphs does not count as an update; the flag reports loaded icons taking effect.
    EXPECT_FALSE(r.updated);
    for (const auto& k : wanted) ASSERT_TRUE(store.slot_of(k).has_value()) << k;
    EXPECT_EQ(store.slot_of("red"), store.slot_of("missing"));
    EXPECT_EQ(store.slot_of("folder-blue"), store.slot_of("folder-missing"));
    EXPECT_NE(store.slot_of("red"), store.slot_of("folder-blue"));
    EXPECT_EQ(atlas.slots.size(), 2u) << "one slot per glyph, shared by the keys that wait";

    // The 20 seconds are an upper limit for slow machines; the wait ends as soon as the loader has
    // nothing left to do.
    ASSERT_TRUE(store.loader.wait_idle(20s));
    EXPECT_TRUE(store.has_news());
    // At least one, not four: several finished loads may share a wake.
    EXPECT_GE(f.wakes->load(), 1);
    r = prepare(store, atlas, *f.gpu, wanted);
    EXPECT_TRUE(r.updated);
    EXPECT_EQ(r.pending, 0u);
    EXPECT_NE(store.slot_of("red"), store.slot_of("missing"));
    EXPECT_NE(store.slot_of("folder-blue"), store.slot_of("folder-missing"));
    // Two glyph slots plus two theme icons. The glyph slots stay in use by the two missing keys.
    EXPECT_EQ(atlas.slots.size(), 4u);
    const auto& red = atlas.slots[*store.slot_of("red")];
    EXPECT_EQ(red.w, 16u);
    EXPECT_EQ(red.h, 16u);

    // Steady frames neither describe, load nor place anything again.
    r = prepare(store, atlas, *f.gpu, wanted);
    EXPECT_FALSE(r.updated);
    EXPECT_EQ(atlas.slots.size(), 4u);
    // One description per key over three prepare calls; a higher count would mean the cache was
    // bypassed.
    EXPECT_EQ(f.describer.calls->load(), 4);
    EXPECT_FALSE(f.describer.names_on_ui_thread->load()) << "icon names are worked out on the loader thread";

    // Draw the four icons at 32 × 32.
    render::Frame frame;
    // Icons start at x = 8, 48, 88 and 128, each 32 wide with a gap of 8. The last ends at 160 of
    // 168, and the centres probed below are 24, 64, 104 and 144.
    float x = 8;
    for (const auto& k : wanted) {
        render::IconItem it;
        // A slot number holds only until the atlas is next emptied, so it is read after the last
        // prepare and drawn without another one between.
        it.slot = *store.slot_of(k);
        it.x = x;
        it.y = 8;
        it.w = 32;
        it.h = 32;
        frame.icons.push_back(it);
        x += 40;
    }
    render::FrameSegment seg;
    seg.clip = {0, 0, 168, 48};
    seg.icons = {0, uint32_t(frame.icons.size())};
    frame.segments.push_back(seg);
    // The copy-source usage is needed for reading the pixels back after drawing.
    auto target = d.device.create_texture("icons-target", 168, 48, render::gpu::TextureFormat::Rgba8Unorm,
                                          render::gpu::TextureRenderAttachment | render::gpu::TextureCopySrc);
    ASSERT_TRUE(target.has_value());
    render::FontSystem fonts;
    render::FrameDrawParams params;
    params.clear = {0.1f, 0.1f, 0.12f, 1.0f};
    ASSERT_TRUE(render::draw_frame_offscreen(renderer, d, fonts, frame, *target, params).presented);
    RgbaImage img{168, 48, d.device.read_texture(*target)};
    if (const char* dir = std::getenv("FOLVIN_WRITE_PNG")) {
        fs::create_directories(dir);
        write_png(fs::path(dir) / "icons_scene.png", img);
    }
    EXPECT_TRUE(pixel_is(img, 24, 24, 0x20, 0x50, 0xe0)) << "the theme's SVG folder";
    EXPECT_TRUE(pixel_is(img, 64, 24, 230, 20, 20)) << "the theme's PNG";
    EXPECT_TRUE(pixel_is(img, 104, 26, 0xf4, 0xf5, 0xf7)) << "a missing file icon: the page glyph";
    EXPECT_TRUE(pixel_is(img, 144, 30, 0x7a, 0xab, 0xec)) << "a missing folder icon: the folder glyph";
    // The clear colour in bytes: 0.1 × 255 = 25.5 and 0.12 × 255 = 30.6, hence 26, 26, 31 with a
    // tolerance of 3. Row 3 lies above the icons, which begin at row 8.
    EXPECT_TRUE(pixel_is(img, 144, 3, 26, 26, 31, 3)) << "nothing above the icons";

    const auto ref = read_png(fs::path(FOLVIN_TEST_DATA) / "render" / "icons_scene.png");
    ASSERT_TRUE(ref.has_value());
    // The loop below indexes both images with the same counter, so a size mismatch has to end the
    // test here.
    ASSERT_EQ(ref->pixels.size(), img.pixels.size());
    size_t far = 0;
    // Counts colour channels, not pixels. With 168 × 48 × 4 = 32256 bytes, fewer than 161 may
    // differ by more than 24, which leaves room for small differences at edges between drivers.
    for (size_t i = 0; i < img.pixels.size(); ++i) far += std::abs(int(img.pixels[i]) - int(ref->pixels[i])) > 24;
    EXPECT_LT(far, img.pixels.size() / 200);

    // Pending GPU work could still report errors, so the count is compared after the device is
    // idle.
    d.device.wait_idle();
    EXPECT_EQ(f.gpu->validation_errors(), errors_before);
}

TEST(IconPreparation, ImagesTooLargeForTheAtlasAreTreatedAsMissing) {
    Fixture f;
    if (!f.gpu) GTEST_SKIP() << "no GPU device";
    auto& d = f.gpu->device();
    auto atlas = render::IconAtlas::create(d.device).value();
    const auto side = atlas.packer.size;
    auto image = [](uint32_t w, uint32_t h) { return render::IconImage{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 255)}; };
    // A slot takes one texel more than its image in each direction, so an image as wide as the
    // atlas is refused while one texel less fits.
    EXPECT_EQ(render::place_icon(atlas, d.queue, image(side, 1)).first, render::IconPlacement::unusable);
    EXPECT_EQ(render::place_icon(atlas, d.queue, image(1, side)).first, render::IconPlacement::unusable);
    // A 2 × 2 image needs 16 bytes and this one has 3, so it is refused rather than uploaded from
    // too short a buffer.
    EXPECT_EQ(render::place_icon(atlas, d.queue, render::IconImage{2, 2, {1, 2, 3}}).first,
              render::IconPlacement::unusable);
    EXPECT_EQ(render::place_icon(atlas, d.queue, image(side - 1, 1)).first, render::IconPlacement::placed);
    // The three refused images left no slot behind.
    EXPECT_EQ(atlas.slots.size(), 1u);

    // Through the store: an SVG rendered at 600 pixels cannot fit; its key shows the glyph instead
    // (drawn at the largest glyph size), and does so from then on.
    write_solid_svg(f.theme.dir, "Test/scalable/places/huge.svg", "#00ff00");
    // Removes the slot of the image placed above, so that the count of one further down can only
    // be the glyph's. The store is created afterwards and holds no slot numbers from before.
    atlas.reset();
    Store store = f.store();
    // The theme can supply this size, so the load itself succeeds and the refusal comes from the
    // 512-texel atlas.
    store.set_icon_size(600);
    const auto wanted = keys({"huge"});
    prepare(store, atlas, *f.gpu, wanted);
    ASSERT_TRUE(store.loader.wait_idle(20s));
    const auto r = prepare(store, atlas, *f.gpu, wanted);
    EXPECT_TRUE(r.updated);
    ASSERT_TRUE(store.slot_of("huge").has_value());
    const auto& slot = atlas.slots[*store.slot_of("huge")];
    EXPECT_EQ(slot.w, render::kIconGlyphMaxSize);
    // The unusable image is dropped from the cache, which makes the key look like a missing icon
    // to later frames and keeps them from placing it again.
    EXPECT_FALSE(store.cache.at("huge").image.has_value());
    EXPECT_EQ(atlas.slots.size(), 1u) << "the glyph's slot only";
    prepare(store, atlas, *f.gpu, wanted);
    EXPECT_EQ(atlas.slots.size(), 1u) << "not tried again";
}

TEST(IconPreparation, FullAtlasIsEmptiedOnceAndRefilledFromTheFirstWantedKey) {
    Fixture f;
    if (!f.gpu) GTEST_SKIP() << "no GPU device";
    std::vector<std::string> all;
    for (int i = 0; i < 30; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "k%02d", i);
        all.push_back(name);
        // The red value grows by 8 per icon and reaches 232 at the last one, so it stays within a
        // byte.
        write_solid_png(f.theme.dir, std::string("Test/100x100/apps/") + name + ".png", 100, 100, uint8_t(i * 8), 0, 0);
    }
    auto& d = f.gpu->device();
    auto atlas = render::IconAtlas::create(d.device).value();
    Store store = f.store();
    store.set_icon_size(100);
    // All thirty keys wait with the same file glyph, so this call fills just one slot.
    prepare(store, atlas, *f.gpu, all);
    ASSERT_TRUE(store.loader.wait_idle(20s));
    // 25 icons of 100 + 1 texels fit in 512 × 512. The glyph's slot leaves room for 24: the 25th
    // empties the atlas, which is filled again from k00 up to k24.
    prepare(store, atlas, *f.gpu, all);
    // Five columns of 101 texels use 505 of 512, and five rows likewise, giving 25. The glyph has
    // no slot any more, since every key now has its own image.
    EXPECT_EQ(atlas.slots.size(), 25u);
    EXPECT_EQ(store.slot_of("k00"), 0u);
    EXPECT_EQ(atlas.slots[0].x, 0u);
    EXPECT_EQ(atlas.slots[0].y, 0u);
    EXPECT_EQ(store.slot_of("k24"), 24u);
    // Keys that still do not fit after the one emptying go without a slot for this frame. Emptying
    // again within the same call would throw out the icons just placed.
    for (int i = 25; i < 30; ++i) EXPECT_FALSE(store.slot_of(all[i]).has_value()) << all[i];

    // The next frame wants only the last five: they do not fit beside the others, so the atlas is
    // emptied once more and they are placed from the top-left corner.
    const std::vector<std::string> last(all.begin() + 25, all.end());
    prepare(store, atlas, *f.gpu, last);
    EXPECT_EQ(store.slot_of("k25"), 0u);
    EXPECT_EQ(atlas.slots.size(), 5u);
    // Emptying the atlas also clears the slots of keys not wanted now; an old number would point
    // at another key's image.
    EXPECT_FALSE(store.slot_of("k00").has_value());
    EXPECT_EQ(f.describer.calls->load(), 30) << "loaded icons are kept in the cache across atlas resets";
}

TEST(IconPreparation, SizeChangeLoadsIconsAgainAtTheNewSize) {
    Fixture f;
    if (!f.gpu) GTEST_SKIP() << "no GPU device";
    write_solid_svg(f.theme.dir, "Test/scalable/places/folder-blue.svg", "#2050e0");
    auto& d = f.gpu->device();
    auto atlas = render::IconAtlas::create(d.device).value();
    Store store = f.store();
    const auto wanted = keys({"folder-blue"});
    prepare(store, atlas, *f.gpu, wanted);
    ASSERT_TRUE(store.loader.wait_idle(20s));
    prepare(store, atlas, *f.gpu, wanted);
    EXPECT_EQ(atlas.slots[*store.slot_of("folder-blue")].w, 16u);
    store.set_icon_size(32);
    // The slots are dropped by the size change itself, before any prepare, so an icon of the old
    // size cannot be drawn by mistake.
    EXPECT_FALSE(store.slot_of("folder-blue").has_value());
    prepare(store, atlas, *f.gpu, wanted);
    // Glyph and theme icon are both 32 wide here, so the width alone does not tell them apart; the
    // slot count at the end does.
    EXPECT_EQ(atlas.slots[*store.slot_of("folder-blue")].w, 32u) << "the glyph at the new size meanwhile";
    ASSERT_TRUE(store.loader.wait_idle(20s));
    prepare(store, atlas, *f.gpu, wanted);
    EXPECT_EQ(atlas.slots[*store.slot_of("folder-blue")].w, 32u);
    // The 32-pixel glyph and the 32-pixel icon. Had the two 16-pixel slots survived, there would
    // be four.
    EXPECT_EQ(atlas.slots.size(), 2u) << "the atlas was emptied at the size change";
    // Once per size: unlike an emptied atlas, a new size makes the cached image useless and the
    // key is described again.
    EXPECT_EQ(f.describer.calls->load(), 2);
}

// Needs no GPU check, because large icons are handed back as images and never go through the atlas
// here.
TEST(IconPreparation, LargeIconsComeBackByTextureKey) {
    Fixture f;
    write_solid_svg(f.theme.dir, "Test/scalable/places/folder-blue.svg", "#2050e0");
    Store store = f.store();
    store.request_large_icon("folder-blue", 77);
    store.request_large_icon("no-such-icon", 78);
    ASSERT_TRUE(store.loader.wait_idle(20s));
    auto large = store.take_large_icons();
    ASSERT_EQ(large.size(), 2u);
    // Results are looked up by texture key, so the test does not depend on the order in which the
    // loads finish.
    const auto with_key = [&](std::uint64_t key) {
        return std::find_if(large.begin(), large.end(), [key](const auto& l) { return l.texture_key == key; });
    };
    const auto found = with_key(77), missing = with_key(78);
    ASSERT_NE(found, large.end());
    ASSERT_TRUE(found->image.has_value());
    EXPECT_EQ(found->image->width, render::kLargeIconSize);
    ASSERT_NE(missing, large.end());
    // A failed load still returns an entry with its key and no image, so the requester learns that
    // nothing will come.
    EXPECT_FALSE(missing->image.has_value());
    // Taking the results removes them from the store; each is delivered once.
    EXPECT_TRUE(store.take_large_icons().empty());
    EXPECT_EQ(store.pending(), 0u);
    EXPECT_TRUE(store.slot_map.empty()) << "large icons take no atlas slot";
}

TEST(IconPreparation, InstalledThemeGivesIconsForFileAndFolderKeys) {
    // The program's road: files::IconKey, its icon names from the content-type database, the user's
    // theme over the standard folders (Adwaita and hicolor are installed with the program's packages).
    Fixture f;
    if (!f.gpu) GTEST_SKIP() << "no GPU device";
    const auto names = std::vector<std::string>{"folder"};
    // Without an installed theme that has a folder icon at 16 pixels, the checks below would test
    // the machine and not the program, so the test is skipped.
    if (!platform::load_icon_theme(platform::user_icon_theme_name(), platform::icon_base_dirs()).find(names, 16)) {
        GTEST_SKIP() << "no icon theme installed";
    }
    render::IconStore<files::IconKey, files::IconKeyHash> store(
        [](const files::IconKey& k) {
            // Every kind of key other than an extension gets the folder glyph. The key is copied
            // into the names call, which runs later on the loader thread.
            return render::IconRequest{
                k.kind == files::IconKey::Kind::extension ? render::IconGlyph::file : render::IconGlyph::folder,
                [k] { return files::icon_names_for_key(k); }};
        },
        render::IconLoader(render::user_icon_theme_source(), [] {}));
    auto atlas = render::IconAtlas::create(f.gpu->device().device).value();
    const std::vector<files::IconKey> wanted{files::IconKey::plain_folder(), files::IconKey::for_extension("pdf"),
                                             files::IconKey::for_extension("png"), files::IconKey::for_extension("")};
    render::prepare_icons(store, atlas, f.gpu->device().queue, wanted);
    ASSERT_TRUE(store.loader.wait_idle(20s));
    render::prepare_icons(store, atlas, f.gpu->device().queue, wanted);
    for (const auto& k : wanted) {
        ASSERT_TRUE(store.slot_of(k).has_value());
        EXPECT_TRUE(store.cache.at(k).image.has_value()) << "a theme icon for ." << k.extension();
        // Having any slot is not enough, since a waiting or missing key has one too; it must
        // differ from both glyph slots to be the theme's image.
        EXPECT_NE(store.slot_of(k), store.glyph_slots[0]);
        EXPECT_NE(store.slot_of(k), store.glyph_slots[1]);
    }
    EXPECT_NE(store.slot_of(wanted[1]), store.slot_of(wanted[2])) << "one slot per key";
}

TEST(IconGlyphs, GlyphsAreOpaqueInsideAndClearAtTheCorners) {
    for (auto glyph : {render::IconGlyph::file, render::IconGlyph::folder}) {
        for (uint32_t size : {16u, 24u, 48u}) {
            const auto img = render::fallback_icon_image(glyph, size);
            ASSERT_EQ(img.rgba.size(), size_t(size) * size * 4);
            EXPECT_EQ(img.rgba[3], 0) << "top-left corner clear";
            // Byte offset of the centre pixel: for size 16 it is (8 × 16 + 8) × 4 = 544, with its
            // alpha at 547.
            const size_t centre = (size_t(size / 2) * size + size / 2) * 4;
            EXPECT_EQ(img.rgba[centre + 3], 255) << "centre opaque";
        }
    }
}

}  // namespace
}  // namespace folvin::test
