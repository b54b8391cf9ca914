// Text labels: the font database (fontconfig), bidirectional runs (FriBidi), shaping (HarfBuzz),
// rasterising (FreeType), and the drawing primitives over shaped labels.
#include "render/text.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <span>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::render {

// ---------------------------------------------------------------------------------------------
// Font system

namespace {

// One font file entry, opened separately by each library when first needed: HarfBuzz shapes text
// with `hb`, FreeType draws glyphs with `ft`. A character reaches an entry through the fallback
// list, which yields a font id; shaping stores that id in each LabelGlyph, the drawing functions
// pass it on in GlyphItem, and rasterize takes it to find the same file again. The glyph index
// from shaping has meaning just for that file, so id and glyph must travel together.
struct Face {
    std::string path;
    int index = 0;
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    // These two flags remember a failed open. Without them a missing or broken file would be tried
    // again for each label or glyph that asks for it.
    bool ft_failed = false;
    bool hb_failed = false;
};

// One entry of the sorted fallback list. It holds its own reference to the character set, which
// clear_fallback gives back with FcCharSetDestroy.
struct FallbackFace {
    uint64_t id = 0;
    FcCharSet* charset = nullptr;
};

}  // namespace

// Lower-cases the locale and turns underscores into hyphens before comparing, so "zh_TW" becomes
// "zh-tw" and is returned as it is, while "zh_Hant_HK" becomes "zh-hant-hk" and maps to "zh-tw".
// Locales outside Chinese, Japanese and Korean get "zh-cn", so Han characters have a defined
// preference there too.
std::string han_language_for(std::string_view locale) {
    std::string tag;
    for (char c : locale) tag += (c == '_') ? '-' : static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    if (tag == "zh" || tag.starts_with("zh-hans")) return "zh-cn";
    if (tag.starts_with("zh-hant")) return "zh-tw";
    if (tag.starts_with("zh-") || tag.starts_with("ja") || tag.starts_with("ko")) return tag;
    return "zh-cn";
}

// Holds the library handles and two kinds of state with different lifetimes. The faces and their
// ids grow and stay until destruction, while the fallback list and the per-character cache are
// thrown away whenever the family changes. Ids already stored in shaped labels therefore remain
// usable after a font change.
struct FontSystemImpl {
    FT_Library ft = nullptr;
    std::vector<Face> faces;  // font id = index + 1
    // Maps file path and face index to the id, so one file listed again after a cache reset gets
    // its old id and its already opened handles.
    std::map<std::pair<std::string, int>, uint64_t> ids;
    std::string sans;
    std::string han_lang;  // fontconfig language that picks the Han forms of the fallback list
    bool fallback_resolved = false;
    std::vector<FallbackFace> fallback;
    // Remembers the answer of face_for for each character, misses included. It depends on the
    // order of `fallback`, so both must be cleared together.
    std::unordered_map<uint32_t, uint64_t> face_of_char;

    explicit FontSystemImpl(std::string_view locale) {
        han_lang = han_language_for(locale);
        FcInit();
        FT_Init_FreeType(&ft);
        sans = match_family("sans-serif");
    }

    // Order matters: the FreeType faces belong to the library object and must be released before
    // FT_Done_FreeType, which would otherwise leave the remaining face pointers dangling.
    ~FontSystemImpl() {
        clear_fallback();
        for (auto& f : faces) {
            if (f.hb) hb_font_destroy(f.hb);
            if (f.ft) FT_Done_Face(f.ft);
        }
        if (ft) FT_Done_FreeType(ft);
    }

    // Asks fontconfig which installed family it would use for a name. The configuration and
    // default substitutions have to run before FcFontMatch, as it expects a completed pattern. If
    // nothing matches, the generic name "sans-serif" is returned.
    static std::string match_family(const char* name) {
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(name));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        FcPattern* m = FcFontMatch(nullptr, pat, &res);
        std::string out = "sans-serif";
        FcChar8* fam = nullptr;
        // The family string belongs to the matched pattern, so it is copied into `out` before that
        // pattern is destroyed.
        if (m && FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch) out = reinterpret_cast<char*>(fam);
        if (m) FcPatternDestroy(m);
        FcPatternDestroy(pat);
        return out;
    }

    // Resets to the unresolved state; the next face_for call builds the list again. `faces` and
    // `ids` are left alone because labels and glyph items may still carry those ids.
    void clear_fallback() {
        for (auto& f : fallback) FcCharSetDestroy(f.charset);
        fallback.clear();
        face_of_char.clear();
        fallback_resolved = false;
    }

    uint64_t face_id(const std::string& path, int index) {
        auto key = std::pair{path, index};
        auto it = ids.find(key);
        if (it != ids.end()) return it->second;
        faces.push_back(Face{path, index});
        // Taken after the push, so the first face gets id 1 and 0 stays free to mean that there is
        // no face. Lookups subtract 1 again.
        uint64_t id = faces.size();
        ids.emplace(key, id);
        return id;
    }

    // Builds the fallback list once, in fontconfig's order of preference: the chosen family first,
    // then the generic sans-serif, with the Han language steering which regional forms come early.
    void resolve_fallback() {
        if (fallback_resolved) return;
        // Set before the work, so a failed or empty sort is not repeated for each character;
        // clear_fallback is what permits another attempt.
        fallback_resolved = true;
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(sans.c_str()));
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_MEDIUM);
        FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(han_lang.c_str()));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        // FcTrue asks for a trimmed list, which leaves out fonts that add no characters to those
        // before them. This keeps the linear searches in face_for and face_for_cluster short.
        FcFontSet* set = FcFontSort(nullptr, pat, FcTrue, nullptr, &res);
        if (set) {
            for (int i = 0; i < set->nfont; ++i) {
                // Merges the request with the sorted font and returns a new pattern, which this
                // loop owns and destroys. The sorted fonts themselves belong to `set`.
                FcPattern* font = FcFontRenderPrepare(nullptr, pat, set->fonts[i]);
                if (!font) continue;
                FcChar8* file = nullptr;
                int index = 0;
                FcCharSet* cs = nullptr;
                if (FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch &&
                    FcPatternGetCharSet(font, FC_CHARSET, 0, &cs) == FcResultMatch) {
                    FcPatternGetInteger(font, FC_INDEX, 0, &index);
                    // Both values outlive `font`: the path is copied into a std::string, and
                    // FcCharSetCopy takes a reference of its own. The index stays 0 when the
                    // pattern names none.
                    fallback.push_back({face_id(reinterpret_cast<char*>(file), index), FcCharSetCopy(cs)});
                }
                FcPatternDestroy(font);
            }
            FcFontSetDestroy(set);
        }
        FcPatternDestroy(pat);
    }

    // The first face of the fallback list that has the character; the first face when none has it.
    uint64_t face_for(uint32_t cp) {
        resolve_fallback();
        // With no usable font the id is 0. hb_font and ft_face answer null for it, so shaping
        // skips the run and the label has no glyphs from it.
        if (fallback.empty()) return 0;
        auto it = face_of_char.find(cp);
        if (it != face_of_char.end()) return it->second;
        // Starting from the first face means a character that no font covers is still shaped, and
        // shows that face's missing-glyph box.
        uint64_t id = fallback.front().id;
        for (const auto& f : fallback) {
            if (FcCharSetHasChar(f.charset, cp)) {
                id = f.id;
                break;
            }
        }
        face_of_char.emplace(cp, id);
        return id;
    }

    // The face for a cluster (a base character with its marks, joiners and the characters they join):
    // the base's face when it has every character of the cluster, else the first face of the fallback
    // list that has them all, else the base's face. Joiners and variation selectors need no glyph.
    uint64_t face_for_cluster(std::span<const uint32_t> cluster) {
        // The cluster must not be empty. This call also resolves the fallback list, which the
        // searches below read directly.
        const uint64_t base = face_for(cluster.front());
        if (cluster.size() == 1) return base;
        // A font may lack joiners and variation selectors in its character set and still draw the
        // sequence, so counting them as missing would reject a suitable face.
        auto needs_glyph = [](uint32_t cp) {
            return !(cp == 0x200D || cp == 0x200C || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF));
        };
        auto covers = [&](const FallbackFace& f) {
            for (uint32_t cp : cluster)
                if (needs_glyph(cp) && !FcCharSetHasChar(f.charset, cp)) return false;
            return true;
        };
        // Finds the list entry of the base's face to test its coverage first. This keeps a letter
        // with its mark in the same face as the surrounding text when that face can draw both,
        // even if an earlier entry would pass as well.
        for (const auto& f : fallback)
            if (f.id == base) {
                if (covers(f)) return base;
                break;
            }
        for (const auto& f : fallback)
            if (covers(f)) return f.id;
        return base;
    }

    // Opens the HarfBuzz font on first use and returns the cached one afterwards. The cache keeps
    // ownership, so callers must not destroy the result, and they have to set the scale
    // themselves, since one font serves all text sizes.
    hb_font_t* hb_font(uint64_t id) {
        if (id == 0 || id > faces.size()) return nullptr;
        Face& f = faces[id - 1];
        if (f.hb || f.hb_failed) return f.hb;
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(f.path.c_str());
        if (!blob) {
            f.hb_failed = true;
            return nullptr;
        }
        hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(f.index));
        // The face holds its own reference to the blob, and the font below holds one to the face.
        // Dropping the local references here leaves `f.hb` as the single handle to release in the
        // destructor.
        hb_blob_destroy(blob);
        f.hb = hb_font_create(face);
        hb_face_destroy(face);
        hb_ot_font_set_funcs(f.hb);
        return f.hb;
    }

    // The FreeType counterpart of hb_font, likewise cached and owned here. The size selected on
    // the face persists between calls, so rasterize chooses it anew each time.
    FT_Face ft_face(uint64_t id) {
        if (id == 0 || id > faces.size() || !ft) return nullptr;
        Face& f = faces[id - 1];
        if (f.ft || f.ft_failed) return f.ft;
        if (FT_New_Face(ft, f.path.c_str(), f.index, &f.ft) != 0) {
            f.ft = nullptr;
            f.ft_failed = true;
        }
        return f.ft;
    }
};

FontSystem::FontSystem(std::string locale) : impl(std::make_unique<FontSystemImpl>(locale)) {}
// The destructor and moves are defined at this point because FontSystemImpl is a complete type
// here, which destroying it requires.
FontSystem::~FontSystem() = default;
FontSystem::FontSystem(FontSystem&&) noexcept = default;
FontSystem& FontSystem::operator=(FontSystem&&) noexcept = default;

std::string FontSystem::sans_family() const { return impl->sans; }

// The fallback list begins with this family, so changing the name without clearing would leave new
// text shaped in the old font. Labels shaped earlier keep the glyphs they have.
void FontSystem::set_sans_family(std::string family) {
    impl->sans = std::move(family);
    impl->clear_fallback();
}

void FontSystem::clear_match_cache() { impl->clear_fallback(); }

// Lists the families of all installed fonts by querying with an empty pattern. Names repeat when a
// family has several files or styles, and the order is whatever fontconfig gives; nothing is
// sorted or merged here.
std::vector<std::string> FontSystem::families() const {
    std::vector<std::string> out;
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* fam = nullptr;
            // A font can carry several family names, for instance one per language. Reading them
            // by index until fontconfig reports no match lets a setting use whichever of them the
            // user knows.
            for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &fam) == FcResultMatch; ++n) {
                out.emplace_back(reinterpret_cast<char*>(fam));
            }
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return out;
}

std::optional<std::pair<std::string, int>> FontSystem::face_file(uint64_t font_id) const {
    if (font_id == 0 || font_id > impl->faces.size()) return std::nullopt;
    const Face& f = impl->faces[font_id - 1];
    return std::pair{f.path, f.index};
}

// Loads one glyph at the wanted size and converts FreeType's bitmap to one of two forms: 8-bit
// coverage, to be tinted with the text colour, or RGBA with `color` set. An unknown font, a failed
// load or an unsupported pixel format gives nullopt.
std::optional<GlyphBitmap> FontSystem::rasterize(uint64_t font_id, uint32_t glyph_id, float pixel_size) {
    FT_Face face = impl->ft_face(font_id);
    if (!face) return std::nullopt;
    const float size = std::max(pixel_size, 0.0f);
    if (FT_IS_SCALABLE(face)) {
        // At 72 dpi one point is one pixel, so the size is passed in pixels, in 1/64 units: 13.5
        // becomes 864. The width of 0 means the same as the height.
        if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64.0f)), 72, 72) != 0) {
            return std::nullopt;
        }
    } else if (FT_HAS_FIXED_SIZES(face) && face->num_fixed_sizes > 0) {
        // The strike that fits the size best.
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i) {
            if (std::abs(face->available_sizes[i].y_ppem / 64.0f - size) <
                std::abs(face->available_sizes[best].y_ppem / 64.0f - size)) {
                best = i;
            }
        }
        if (FT_Select_Size(face, best) != 0) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // FT_LOAD_COLOR is what makes colour glyphs arrive as BGRA bitmaps. Embedded bitmaps come
    // ready in the slot, while outlines still need the render step below.
    if (FT_Load_Glyph(face, glyph_id, FT_LOAD_DEFAULT | FT_LOAD_COLOR) != 0) return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        return std::nullopt;
    }
    const FT_Bitmap& bm = slot->bitmap;
    GlyphBitmap out;
    out.width = bm.width;
    out.height = bm.rows;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_GRAY:
            out.coverage.resize(size_t(bm.width) * bm.rows);
            for (unsigned y = 0; y < bm.rows; ++y) {
                // Rows are `pitch` bytes apart, which can be more than the width because of
                // padding. Copying row by row packs the output tightly.
                const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
                std::copy(row, row + bm.width, out.coverage.begin() + ptrdiff_t(y) * bm.width);
            }
            break;
        case FT_PIXEL_MODE_MONO:
            out.coverage.resize(size_t(bm.width) * bm.rows);
            for (unsigned y = 0; y < bm.rows; ++y) {
                const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
                for (unsigned x = 0; x < bm.width; ++x) {
                    // Eight pixels share a byte, the leftmost in the highest bit. Pixel 10 is in
                    // byte 1 under the mask 0x20. Spreading the bits to 0 or 255 lets the result
                    // be used like grey coverage.
                    out.coverage[size_t(y) * bm.width + x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
                }
            }
            break;
        case FT_PIXEL_MODE_BGRA: {
            // FreeType's colour bitmaps are premultiplied BGRA at the strike's size.
            std::vector<uint8_t> strike(size_t(bm.width) * bm.rows * 4);
            for (unsigned y = 0; y < bm.rows; ++y) {
                const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
                for (unsigned x = 0; x < bm.width; ++x) {
                    uint8_t* d = strike.data() + (size_t(y) * bm.width + x) * 4;
                    // Swaps blue and red to get RGBA. The colours stay premultiplied by alpha.
                    d[0] = row[x * 4 + 2];
                    d[1] = row[x * 4 + 1];
                    d[2] = row[x * 4 + 0];
                    d[3] = row[x * 4 + 3];
                }
            }
            out.color = true;
            const float strike_size = static_cast<float>(face->size->metrics.y_ppem);
            // Fixed strikes rarely have the wanted size and are scaled to it; a difference under
            // half a pixel is left alone to avoid needless blur. Scalable faces have already been
            // rendered at the right size.
            if (!FT_IS_SCALABLE(face) && strike_size > 0.0f && std::fabs(strike_size - size) >= 0.5f && size > 0.0f) {
                // Size and bearings shrink by the same factor, so the glyph keeps its place
                // relative to the baseline. For a strike of 109 and a size of 32, k is about 0.294
                // and a width of 136 becomes 40. The lower bound of 1 keeps a tiny result from
                // vanishing.
                const float k = size / strike_size;
                out.width = static_cast<uint32_t>(std::max(1L, std::lround(static_cast<float>(bm.width) * k)));
                out.height = static_cast<uint32_t>(std::max(1L, std::lround(static_cast<float>(bm.rows) * k)));
                out.left = static_cast<int32_t>(std::lround(static_cast<float>(slot->bitmap_left) * k));
                out.top = static_cast<int32_t>(std::lround(static_cast<float>(slot->bitmap_top) * k));
                out.rgba = resample_rgba(strike, bm.width, bm.rows, out.width, out.height);
            } else {
                out.rgba = std::move(strike);
            }
            break;
        }
        default: return std::nullopt;
    }
    return out;
}

// Scales an image by averaging the source area under each target pixel, which uses every covered
// source pixel when shrinking. Averaging the four channels alike is right for premultiplied
// colour, since transparent pixels then add no colour of their own. A zero dimension or a source
// that is too short gives a zero-filled result of the target size.
std::vector<uint8_t> resample_rgba(std::span<const uint8_t> src, uint32_t src_w, uint32_t src_h, uint32_t dst_w,
                                   uint32_t dst_h) {
    std::vector<uint8_t> dst(size_t(dst_w) * dst_h * 4);
    if (src_w == 0 || src_h == 0 || dst_w == 0 || dst_h == 0 || src.size() < size_t(src_w) * src_h * 4) return dst;
    const double sx = static_cast<double>(src_w) / dst_w;
    const double sy = static_cast<double>(src_h) / dst_h;
    // Weight of source cell i (covering [i, i + 1)) inside the span [a, b).
    auto overlap = [](double a, double b, uint32_t i) {
        return std::max(0.0, std::min(b, double(i) + 1.0) - std::max(a, double(i)));
    };
    for (uint32_t y = 0; y < dst_h; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        const auto ry0 = static_cast<uint32_t>(y0);
        const uint32_t ry1 = std::min(src_h, static_cast<uint32_t>(std::ceil(y1)));
        for (uint32_t x = 0; x < dst_w; ++x) {
            // The target pixel's span in source coordinates. Going from 3 pixels to 2, sx is 1.5
            // and target pixel 0 covers [0, 1.5): source cell 0 counts with weight 1 and cell 1
            // with 0.5.
            const double x0 = x * sx, x1 = (x + 1) * sx;
            const auto rx0 = static_cast<uint32_t>(x0);
            // Rounding in `x1` can push the ceiling one past the last column, so it is capped to
            // keep the read inside the source. The rows are capped in the same way.
            const uint32_t rx1 = std::min(src_w, static_cast<uint32_t>(std::ceil(x1)));
            double acc[4] = {0, 0, 0, 0};
            double total = 0;
            for (uint32_t j = ry0; j < ry1; ++j) {
                const double wy = overlap(y0, y1, j);
                for (uint32_t i = rx0; i < rx1; ++i) {
                    const double w = wy * overlap(x0, x1, i);
                    const uint8_t* p = src.data() + (size_t(j) * src_w + i) * 4;
                    for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
                    total += w;
                }
            }
            uint8_t* d = dst.data() + (size_t(y) * dst_w + x) * 4;
            for (int c = 0; c < 4; ++c) {
                // Dividing by the weight actually gathered, not by sx * sy, keeps a flat colour
                // exact in spite of small rounding errors in the spans.
                d[c] = total > 0 ? static_cast<uint8_t>(std::clamp(std::lround(acc[c] / total), 0L, 255L)) : 0;
            }
        }
    }
    return dst;
}

// ---------------------------------------------------------------------------------------------
// Shaping

namespace {

// UTF-8 to code points with the byte offset of each (and the text length at the end); each
// malformed subpart becomes one U+FFFD.
void code_points_of(std::string_view s, std::vector<uint32_t>& cps, std::vector<uint32_t>& offsets) {
    for (size_t i = 0; i < s.size();) {
        const base::Utf8Char c = base::decode_utf8_at(s, i);
        cps.push_back(static_cast<uint32_t>(c.cp));
        offsets.push_back(static_cast<uint32_t>(i));
        i += c.len;
    }
    // The extra entry lets a run ending at the last code point look up its end like the others.
    // For "aé" the offsets are 0, 1, 3.
    offsets.push_back(static_cast<uint32_t>(s.size()));
}

// Characters that stay in the face of the character before them.
bool joins_previous(uint32_t cp) {
    // Tested by value because the two joiners are format characters, not marks, and the category
    // test below would miss them.
    if (cp == 0x200D || cp == 0x200C || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return true;
    auto cat = hb_unicode_general_category(hb_unicode_funcs_get_default(), cp);
    return cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
           cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
}

// A stretch of code points [start, end) with one face and one embedding level, so it can be shaped
// in a single HarfBuzz call. An odd level means right to left.
struct Run {
    size_t start = 0, end = 0;  // code point indices
    uint64_t face = 0;
    int level = 0;
};

}  // namespace

TextMetrics current_text_metrics() {
    return TextMetrics{settings::FONT_SIZE.load(), settings::SPACING.load()};
}

TextLabel shape_label(FontSystem& fonts, std::string_view text, float max_width) {
    return shape_label_with(fonts, text, max_width, current_text_metrics());
}

// Turns text into positioned glyphs in left-to-right visual order. The text is decoded, given
// bidirectional levels, divided into clusters with one face each, grouped into runs, reordered for
// display, and shaped run by run along a moving pen. Glyph positions are relative to the label's
// start, so one label can be drawn anywhere.
TextLabel shape_label_with(FontSystem& fonts, std::string_view text, float max_width, const TextMetrics& metrics) {
    TextLabel label;
    label.text = std::string(text);
    label.font_size = metrics.font_size;
    // Spacing adds to the height and leaves the glyph size alone: a font size of 14 with spacing 1
    // gives 22.
    label.line_height = metrics.font_size + 8.0f * metrics.spacing;
    label.max_width = max_width;
    // Metrics are filled in before this return, so an empty label still has a usable line height.
    // From here on there is at least one code point.
    if (text.empty()) return label;
    FontSystemImpl& fs = *fonts.impl;

    std::vector<uint32_t> cps, offsets;
    code_points_of(label.text, cps, offsets);
    const size_t n = cps.size();

    // Bidirectional levels of the paragraph (base direction from the first strong character).
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n, 0);
    fribidi_get_bidi_types(reinterpret_cast<const FriBidiChar*>(cps.data()), static_cast<FriBidiStrIndex>(n),
                           types.data());
    fribidi_get_bracket_types(reinterpret_cast<const FriBidiChar*>(cps.data()), static_cast<FriBidiStrIndex>(n),
                              types.data(), brackets.data());
    // A neutral start value asks FriBidi to find the direction from the text itself. It returns 0
    // on failure, and the text is then laid out left to right.
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n), &base,
                                            levels.data()) == 0) {
        std::fill(levels.begin(), levels.end(), 0);
    }

    // Runs of one face and one level.
    // Each cluster takes one face: a mark drawn from another face than its base would stand apart (or
    // show as a box), and a joined emoji sequence is one glyph of one face.
    std::vector<uint64_t> face(n);
    for (size_t i = 0; i < n;) {
        // A cluster goes on over marks and selectors, and over whatever follows a zero width
        // joiner. A person emoji, a joiner and a laptop emoji are three code points but one
        // cluster, because the third comes right after U+200D.
        size_t j = i + 1;
        while (j < n && (joins_previous(cps[j]) || cps[j - 1] == 0x200D)) ++j;
        std::fill(face.begin() + ptrdiff_t(i), face.begin() + ptrdiff_t(j),
                  fs.face_for_cluster(std::span<const uint32_t>(cps.data() + i, j - i)));
        i = j;
    }
    std::vector<Run> runs;
    for (size_t i = 0; i < n; ++i) {
        if (runs.empty() || runs.back().face != face[i] || runs.back().level != levels[i]) {
            runs.push_back(Run{i, i + 1, face[i], levels[i]});
        } else {
            runs.back().end = i + 1;
        }
    }
    // Visual order: from the highest level down to the lowest odd level, reverse every maximal
    // sequence of runs at that level or higher.
    int max_level = 0, min_odd = 255;
    for (const auto& r : runs) {
        max_level = std::max(max_level, r.level);
        if (r.level % 2 == 1) min_odd = std::min(min_odd, r.level);
    }
    // Runs A, B, C, D with levels 0, 1, 2, 1 show the effect: at level 2 just C is reversed with
    // itself, at level 1 B to D become D, C, B, giving A, D, C, B. Order inside a run is left to
    // HarfBuzz.
    for (int lvl = max_level; lvl >= min_odd && lvl > 0; --lvl) {
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < lvl) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= lvl) ++j;
            std::reverse(runs.begin() + ptrdiff_t(i), runs.begin() + ptrdiff_t(j));
            i = j;
        }
    }

    hb_buffer_t* buf = hb_buffer_create();
    float pen = 0;
    bool cut = false;
    // HarfBuzz works in integers, so the scale is 64 units per pixel and its results are divided
    // by 64 below. A size of 14 gives 896.
    const int scale = static_cast<int>(std::lround(metrics.font_size * 64.0f));
    for (const auto& r : runs) {
        if (cut) break;
        hb_font_t* font = fs.hb_font(r.face);
        // A run without a usable font takes no room, and the pen stays for the next run.
        if (!font) continue;
        // Set for each run because the cached font may have last been used at another size.
        hb_font_set_scale(font, scale, scale);
        hb_buffer_clear_contents(buf);
        // The whole text is passed with the run marked out by offset and length. HarfBuzz can thus
        // see the neighbouring characters, which letter joining depends on, and its cluster values
        // are byte offsets into the full text, as the match positions need.
        hb_buffer_add_utf8(buf, label.text.data(), static_cast<int>(label.text.size()), offsets[r.start],
                           static_cast<int>(offsets[r.end] - offsets[r.start]));
        // The direction comes from the bidirectional level and must be set before the guess, which
        // fills in the properties still unset, such as script and language.
        hb_buffer_set_direction(buf, (r.level % 2) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font, buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        for (unsigned g = 0; g < count; ++g) {
            const float adv = pos[g].x_advance / 64.0f;
            // Stops at the first glyph whose advance would pass the limit and drops all later runs
            // too, so no narrower glyph slips in after a gap. The small allowance keeps float
            // rounding from cutting a label that fits exactly.
            if (pen + adv > max_width + 0.001f) {
                cut = true;
                break;
            }
            LabelGlyph lg;
            lg.font = r.face;
            lg.glyph = info[g].codepoint;
            lg.x = pen + pos[g].x_offset / 64.0f;
            // HarfBuzz counts y upwards and the screen downwards, hence the sign change.
            lg.y_offset = -pos[g].y_offset / 64.0f;
            lg.advance = adv;
            lg.cluster_start = info[g].cluster;
            label.glyphs.push_back(lg);
            pen += adv;
        }
    }
    hb_buffer_destroy(buf);
    label.width = pen;

    // Each glyph's text range ends where the next cluster of the text begins.
    std::vector<uint32_t> starts;
    for (const auto& g : label.glyphs) starts.push_back(g.cluster_start);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (auto& g : label.glyphs) {
        auto it = std::upper_bound(starts.begin(), starts.end(), g.cluster_start);
        g.cluster_end = it == starts.end() ? static_cast<uint32_t>(label.text.size()) : *it;
    }
    return label;
}

float measure_label(const TextLabel& label) { return label.glyphs.empty() ? 0.0f : label.width; }

// ---------------------------------------------------------------------------------------------
// Drawing

float round_glyph_offset(float v) {
    const float a = std::fabs(v);
    if (!(a < 8388608.0f)) return v;  // from 2^23 on every float is whole; NaN stays NaN
    float whole = static_cast<float>(static_cast<int32_t>(a));  // exact below 2^23
    if (a - whole >= 0.5f) whole += 1.0f;                      // the difference is exact too
    return std::copysign(whole, v);
}

namespace {

// Returns a reference to one of its arguments' colours, so both must outlive its use. A ligature
// is highlighted as a whole if a match position falls anywhere in its text range.
const Color& glyph_color(const LabelGlyph& g, const Color& color, const MatchSet* matches) {
    if (matches && !matches->positions.empty() && covers_match(g.cluster_start, g.cluster_end, matches->positions)) {
        return matches->highlight;
    }
    return color;
}

// Appends the glyphs of a run of a label, at x on the baseline, each in the colour `colour_of` gives
// it. The list grows once for the run (by at least half, as push_back grows it), and each item is
// written in place.
template <class ColourOf>
void append_glyphs(std::vector<GlyphItem>& out, std::span<const LabelGlyph> run, float x, float baseline,
                   uint16_t size, const ColourOf& colour_of) {
    if (run.empty()) return;
    const std::size_t base = out.size();
    out.resize(base + run.size());
    GlyphItem* item = out.data() + base;
    for (const LabelGlyph& g : run) {
        item->font = g.font;
        item->glyph = g.glyph;
        // Just the offset within the label is rounded, not `x`. Glyph spacing therefore stays the
        // same wherever the label is placed, and a label moving by fractions of a pixel moves as
        // one piece.
        item->x = x + round_glyph_offset(g.x);
        item->y = baseline + round_glyph_offset(g.y_offset);
        const Color& c = colour_of(g);
        item->color[0] = c[0];
        item->color[1] = c[1];
        item->color[2] = c[2];
        item->color[3] = c[3];
        item->size = size;
        ++item;
    }
}

// The run in one colour, or in the colours of the matches when there are any.
void append_glyphs(std::vector<GlyphItem>& out, std::span<const LabelGlyph> run, float x, float baseline,
                   const Color& color, const MatchSet* matches, uint16_t size) {
    if (matches && !matches->positions.empty())
        append_glyphs(out, run, x, baseline, size,
                      [&](const LabelGlyph& g) -> const Color& { return glyph_color(g, color, matches); });
    else
        append_glyphs(out, run, x, baseline, size, [&](const LabelGlyph&) -> const Color& { return color; });
}

}  // namespace

void draw_label(std::vector<GlyphItem>& out, const TextLabel& label, float x, float baseline, const Color& color,
                uint16_t size) {
    append_glyphs(out, label.glyphs, x, baseline, color, nullptr, size);
}

void draw_label_centered(std::vector<GlyphItem>& out, const TextLabel& label, float x, float span, float baseline,
                         const Color& color, uint16_t size) {
    draw_label(out, label, x + (span - measure_label(label)) / 2.0f, baseline, color, size);
}

// Draws the label whole if it fits, otherwise as many leading glyphs as leave room for the
// ellipsis. When the room is no wider than the ellipsis, nothing is drawn.
void draw_label_clipped_highlighted(std::vector<GlyphItem>& out, const TextLabel& label, const TextLabel& ellipsis,
                                    float x, float max_width, float baseline, const Color& color,
                                    const MatchSet* matches, uint16_t size) {
    if (max_width <= 0) return;
    const float width = measure_label(label);
    if (max_width >= width) {
        append_glyphs(out, label.glyphs, x, baseline, color, matches, size);
        return;
    }
    const float ew = measure_label(ellipsis);
    if (max_width <= ew) return;
    // The glyphs that end within the room the ellipsis leaves, then the ellipsis after the last.
    const float limit = max_width - ew;
    std::size_t fit = 0;
    float right = 0;
    for (const auto& g : label.glyphs) {
        const float end = g.x + g.advance;
        if (end > limit) break;
        right = end;
        ++fit;
    }
    append_glyphs(out, std::span(label.glyphs).first(fit), x, baseline, color, matches, size);
    draw_label(out, ellipsis, x + right, baseline, color, size);
}

void draw_label_clipped(std::vector<GlyphItem>& out, const TextLabel& label, const TextLabel& ellipsis, float x,
                        float max_width, float baseline, const Color& color, uint16_t size) {
    draw_label_clipped_highlighted(out, label, ellipsis, x, max_width, baseline, color, nullptr, size);
}

// Positions are byte offsets and must be sorted ascending for the binary search. The first one at
// or after `start` decides: for the range [3, 6), position 5 is a hit and position 6 is not.
bool covers_match(uint32_t start, uint32_t end, std::span<const uint32_t> sorted_positions) {
    auto it = std::lower_bound(sorted_positions.begin(), sorted_positions.end(), start);
    return it != sorted_positions.end() && *it < end;
}

void draw_label_highlighted(std::vector<GlyphItem>& out, const TextLabel& label, float x, float baseline,
                            const Color& color, const MatchSet& matches, uint16_t size) {
    append_glyphs(out, label.glyphs, x, baseline, color, &matches, size);
}

namespace {

// Picks the ready-shaped label for a digit or slash, so changing counters can be drawn without
// shaping. Other characters give null, and both callers skip them without advancing.
const TextLabel* digit_label(char c, std::span<const TextLabel, 10> digits, const TextLabel& slash) {
    if (c >= '0' && c <= '9') return &digits[static_cast<size_t>(c - '0')];
    if (c == '/') return &slash;
    return nullptr;
}

}  // namespace

void draw_digits(std::vector<GlyphItem>& out, std::string_view text, float x, float baseline, const Color& color,
                 uint16_t size, std::span<const TextLabel, 10> digits, const TextLabel& slash) {
    for (char c : text) {
        if (const TextLabel* l = digit_label(c, digits, slash)) {
            draw_label(out, *l, x, baseline, color, size);
            x += measure_label(*l);
        }
    }
}

// Adds up the same widths by which draw_digits advances, so a caller can align the text by this
// value before drawing it.
float measure_digits(std::string_view text, std::span<const TextLabel, 10> digits, const TextLabel& slash) {
    float w = 0;
    for (char c : text) {
        if (const TextLabel* l = digit_label(c, digits, slash)) w += measure_label(*l);
    }
    return w;
}

// Lays out one row: an optional icon, the name with matches highlighted, and an optional trailing
// text in what room is left. A name too wide for the row is clipped and the trailing text dropped.
// The icon does not depend on the name being present.
void draw_item_label(std::vector<GlyphItem>& glyphs, std::vector<IconItem>& icons, const ItemLabelArgs& a) {
    // Scales the alpha of a copy, leaving the caller's colours unchanged. The same fade is applied
    // to name, highlight, icon and trailing text, so the row fades evenly.
    auto faded = [&](Color c) {
        if (a.alpha < 1.0f) c[3] *= a.alpha;
        return c;
    };
    const Color base = faded(a.color);
    MatchSet faded_matches;
    const MatchSet* matches = nullptr;
    if (a.matches && !a.matches->positions.empty()) {
        // The match set is copied just when there are matches, because its highlight colour has to
        // be faded too. The copy lives until the end of this function, which covers the pointer
        // taken here.
        faded_matches = *a.matches;
        faded_matches.highlight = faded(a.matches->highlight);
        matches = &faded_matches;
    }
    if (a.icon_slot) {
        IconItem icon;
        const Color tint = faded(a.icon_tint);
        std::copy(tint.begin(), tint.end(), icon.color);
        icon.slot = *a.icon_slot;
        icon.x = a.x + 4.0f;
        // Centres the 16 pixel icon and rounds to a whole pixel to keep it sharp: a row at y 0
        // with height 29 gives 6.5, rounded to 7.
        icon.y = std::round(a.y + (a.row_height - 16.0f) / 2.0f);
        icon.w = 16.0f;
        icon.h = 16.0f;
        icons.push_back(icon);
    }
    if (!a.name || !a.ellipsis) return;
    // The icon takes up 4 to 20 from the left edge, leaving a gap of 6 before the text. The text
    // starts here without an icon as well, so names line up across rows.
    const float tx = a.x + 26.0f;
    const float baseline = a.y + 0.75f * a.row_height;
    const auto size = a.size;
    const bool trailing = a.trailing && measure_label(*a.trailing) > 0.0f;
    if (!trailing) {
        draw_label_clipped_highlighted(glyphs, *a.name, *a.ellipsis, tx, a.max_width, baseline, base, matches, size);
        return;
    }
    const float name_w = measure_label(*a.name);
    if (name_w <= a.max_width) {
        draw_label_clipped_highlighted(glyphs, *a.name, *a.ellipsis, tx, a.max_width, baseline, base, matches, size);
        // The trailing text starts right after the name, with no gap added, and is clipped to the
        // remainder with its own ellipsis.
        const float rest = a.max_width - name_w;
        if (rest > 0) {
            draw_label_clipped(glyphs, *a.trailing, *a.ellipsis, tx + name_w, rest, baseline, faded(a.trailing_color),
                               size);
        }
    } else {
        draw_label_clipped_highlighted(glyphs, *a.name, *a.ellipsis, tx, a.max_width, baseline, base, matches, size);
    }
}

// ---------------------------------------------------------------------------------------------
// Font family

namespace {

std::once_flag g_default_once;
// The family the system chose before any setting was applied. It is empty until
// resolve_font_family has run once.
std::string g_default_family;

// Ignores case for ASCII letters alone; bytes of other characters must match exactly, so the
// result does not depend on the process locale.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// Uses the configured family when it is installed, compared without regard to ASCII case, and the
// default when it is unset or not found. The configured spelling is returned, which fontconfig
// accepts since it ignores case in family names.
std::string pick_font_family(const std::optional<std::string>& configured, std::span<const std::string> families,
                             const std::string& default_family) {
    if (!configured) return default_family;
    for (const auto& f : families) {
        if (ascii_iequal(f, *configured)) return *configured;
    }
    return default_family;
}

void resolve_font_family(FontSystem& fonts) {
    // Must come before set_sans_family, which overwrites the value read here. Running it once
    // keeps the system's choice, so removing the setting later returns to it and not to the family
    // configured last.
    std::call_once(g_default_once, [&] { g_default_family = fonts.sans_family(); });
    auto families = fonts.families();
    fonts.set_sans_family(pick_font_family(settings::configured_font_family(), families, g_default_family));
    fonts.clear_match_cache();
}

std::string default_sans_family() { return g_default_family; }

}  // namespace folvin::render
