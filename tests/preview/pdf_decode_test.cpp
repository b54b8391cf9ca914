// PDF pages: raster sizes, page counts, failures and passwords (encrypted documents made with qpdf).
#include <gtest/gtest.h>

#include "preview/pdf_decode.h"
#include "support/pdf_makers.h"
#include "preview/preview_cache.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

// The span borrows the string's buffer. A temporary string works only because the render call ends
// within the same full expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PdfRaster, SizesFollowTheLongSideWithinTheScaleLimits) {
    struct Case {
        double w, h;
        std::uint32_t target, rw, rh;
    };
    // The scale is target / long side and the short side is cut down, not rounded: 595 × 256 / 842
    // = 180.9 gives 180. For 100 points at 2048 the scale 20.48 is capped at 8, giving 800. For
    // 1e7 points the floor 0.02 would give 200,000, so the sides also stop at 65,535.
    const Case cases[] = {
        {595, 842, 2048, 1447, 2048}, {595, 842, 256, 180, 256}, {100, 100, 2048, 800, 800},  // scale capped at 8
        {842, 595, 2048, 2048, 1447}, {1e7, 1e7, 2048, 65535, 65535},                       // scale floored at 0.02
    };
    for (const Case& c : cases) {
        const auto s = preview::pdf_raster_size(c.w, c.h, c.target);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->width, c.rw);
        EXPECT_EQ(s->height, c.rh);
    }
    // A zero or infinite side has no usable scale, so the answer is empty, not a clamped size.
    EXPECT_FALSE(preview::pdf_raster_size(0, 10, 256));
    EXPECT_FALSE(preview::pdf_raster_size(std::numeric_limits<double>::infinity(), 10, 256));
}

TEST(PdfRender, APageAtTheAskedSizeWithTheDocumentsPageCount) {
    const std::string pdf = make_pdf({PdfPage{595, 842, 0, {1, 0, 0}}, PdfPage{595, 842, 0, {0, 0, 1}}});
    const preview::PdfRender a4 = preview::render_pdf_bytes(bytes_of(pdf), std::nullopt, 256, 0);
    ASSERT_TRUE(a4.pixels);
    EXPECT_EQ(a4.width, 180u);
    EXPECT_EQ(a4.height, 256u);
    // The count covers the whole document although one page was rendered.
    EXPECT_EQ(a4.page_count, std::optional<std::uint32_t>(2));
    // Row 128, column 90 of a 180-pixel-wide raster, four bytes per pixel. High red with low blue
    // also catches swapped channels.
    const std::uint8_t* centre = &(*a4.pixels)[(128 * 180 + 90) * 4];
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[2], 60);
    EXPECT_EQ(centre[3], 255);
    // Page indexes start at 0, so 1 is the second, blue page.
    const preview::PdfRender second = preview::render_pdf_bytes(bytes_of(pdf), std::nullopt, 2048, 1);
    ASSERT_TRUE(second.pixels);
    EXPECT_EQ(second.width, 1447u);
    EXPECT_EQ(second.height, 2048u);
    EXPECT_GT((*second.pixels)[(1024 * 1447 + 700) * 4 + 2], 200);  // blue
}

// The quarter turn swaps the sides before scaling: 595 × 842 is measured as 842 × 595, so the
// width takes the full 256.
TEST(PdfRender, ARotatedPageIsMeasuredAsShown) {
    const std::string pdf = make_pdf({PdfPage{595, 842, 90, {0, 1, 0}}});
    const preview::PdfRender r = preview::render_pdf_bytes(bytes_of(pdf), std::nullopt, 256, 0);
    ASSERT_TRUE(r.pixels);
    EXPECT_EQ(r.width, 256u);
    EXPECT_EQ(r.height, 180u);
}

TEST(PdfRender, FailuresGiveNoPixelsAndNoPasswordNotice) {
    const std::string two = make_pdf({PdfPage{}, PdfPage{}});
    // A page index past the end, bytes that are no PDF, and an empty span. Even the first, a
    // readable document of two pages, reports no page count when its page can't be rendered.
    for (const preview::PdfRender& r : {preview::render_pdf_bytes(bytes_of(two), std::nullopt, 256, 3),
                                        preview::render_pdf_bytes(bytes_of(std::string("not a pdf at all")), std::nullopt, 256, 0),
                                        preview::render_pdf_bytes({}, std::nullopt, 256, 0)}) {
        EXPECT_FALSE(r.pixels);
        EXPECT_FALSE(r.page_count);
        EXPECT_FALSE(r.needs_password);
    }
    // A hostile page size would ask for a raster far beyond the pixel limit: such a raster is refused
    // before rendering, and whatever the library makes of the page stays within the limit.
    EXPECT_FALSE(preview::pdf_raster_fits({65535, 65535}));
    // A zero side is refused too, though its product is under any limit.
    EXPECT_FALSE(preview::pdf_raster_fits({0, 10}));
    EXPECT_TRUE(preview::pdf_raster_fits({2048, 2048}));
    const std::string huge = make_pdf({PdfPage{14'400'000, 14'400'000}});
    const preview::PdfRender r = preview::render_pdf_bytes(bytes_of(huge), std::nullopt, 2048, 0);
    // Rendering nothing is accepted as well, so the limit is checked only when there are pixels.
    if (r.pixels) {
        EXPECT_LE(std::uint64_t(r.width) * r.height, preview::kMaxPixels);
    }
    TempDir dir;
    // Nothing was written at this path, so opening the file fails.
    EXPECT_FALSE(preview::render_pdf_file(dir.path / "missing.pdf", std::nullopt, 256, 0).pixels);
}

// A document of 100,000 pages counts them all, and its last page renders (a 16-bit count once cut it
// at 65,535 and left the rest out of reach).
TEST(PdfRender, PageCountsPast65535AreCountedAndTheLastPageRenders) {
    // Only the last page is green. An index cut to 16 bits would turn 99,999 into 34,463 and show
    // a red page, which the colour checks below catch.
    const std::string pdf = make_pdf_pages(100'000, PdfPage{100, 100}, PdfPage{100, 100, 0, {0, 1, 0}});
    const preview::PdfRender first = preview::render_pdf_bytes(bytes_of(pdf), std::nullopt, 256, 0);
    ASSERT_TRUE(first.pixels);
    EXPECT_EQ(first.page_count, std::optional<std::uint32_t>(100'000));
    EXPECT_EQ((*first.pixels)[0], 255);  // red
    const preview::PdfRender last = preview::render_pdf_bytes(bytes_of(pdf), std::nullopt, 256, 99'999);
    ASSERT_TRUE(last.pixels);
    EXPECT_EQ(last.page_count, std::optional<std::uint32_t>(100'000));
    EXPECT_EQ((*last.pixels)[0], 0);  // green
    EXPECT_EQ((*last.pixels)[1], 255);
    // One past the last valid index, 99,999.
    EXPECT_FALSE(preview::render_pdf_bytes(bytes_of(pdf), std::nullopt, 256, 100'000).pixels);
}

TEST(PdfRender, PasswordsRightWrongAndEmpty) {
    if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
    TempDir dir;
    const auto plain = dir.write("plain.pdf", make_pdf({PdfPage{595, 842, 0, {1, 0, 0}}}));
    const auto locked = dir.path / "locked.pdf";
    const auto open = dir.path / "open.pdf";
    ASSERT_TRUE(qpdf_encrypt(plain, locked, "secret", "owner-pw"));
    // Still encrypted, but with an empty user password; only the owner password is set.
    ASSERT_TRUE(qpdf_encrypt(plain, open, "", "owner-pw"));

    const preview::PdfRender none = preview::render_pdf_file(locked, std::nullopt, 256, 0);
    EXPECT_TRUE(none.needs_password);
    EXPECT_FALSE(none.pixels);
    // A wrong password gives the same result as none, so the caller must remember whether it gave
    // one; the preview cache does so by attempt number.
    const preview::PdfRender wrong = preview::render_pdf_file(locked, std::string("nope"), 256, 0);
    EXPECT_TRUE(wrong.needs_password);
    EXPECT_FALSE(wrong.pixels);
    // An empty string counts as a password given, unlike nullopt, and must not open this document.
    const preview::PdfRender empty = preview::render_pdf_file(locked, std::string(), 256, 0);
    EXPECT_TRUE(empty.needs_password);
    // Either the user or the owner password opens the document, and the notice is then cleared.
    for (const char* pw : {"secret", "owner-pw"}) {
        SCOPED_TRACE(pw);
        const preview::PdfRender right = preview::render_pdf_file(locked, std::string(pw), 256, 0);
        ASSERT_TRUE(right.pixels);
        EXPECT_FALSE(right.needs_password);
        EXPECT_EQ(right.page_count, std::optional<std::uint32_t>(1));
    }
    // An empty user password opens without asking.
    const preview::PdfRender free = preview::render_pdf_file(open, std::nullopt, 256, 0);
    EXPECT_TRUE(free.pixels);
    EXPECT_FALSE(free.needs_password);
}

}  // namespace
}  // namespace folvin::test
