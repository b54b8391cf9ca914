// The icon theme: the user's theme name, the theme chain with its directory listings, and the
// lookup of icon names by the freedesktop icon-theme rules.
#include "platform/icon_theme.h"
#include "base/utf8.h"
#include "platform/linux/small_texts.h"

#include <X11/Xatom.h>
#include <dirent.h>
#include <X11/Xlib.h>
#include <gio/gio.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/folders.h"

namespace folvin::platform {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s) { return base::trim_text(s, base::is_ascii_space); }

// Empty parts are dropped, so "a, ,b," gives "a" and "b", and empty input gives an empty list.
std::vector<std::string> split_list(std::string_view s) {
    std::vector<std::string> out;
    while (!s.empty()) {
        const auto comma = s.find(',');
        const std::string_view part = trim(s.substr(0, comma));
        if (!part.empty()) out.emplace_back(part);
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    return out;
}

// The sections of a desktop-entry style file: section name → key → value (first occurrence wins).
using IniSections = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

IniSections parse_ini(std::string_view text) {
    IniSections out;
    // The keys of the section being read; null before the first header. The pointer outlives later
    // insertions into out, because an unordered_map keeps its elements in place when it rehashes.
    std::unordered_map<std::string, std::string>* current = nullptr;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // "[Icon Theme]" has its bracket at 11, so the name is the 10 characters after the
            // first. A repeated header continues the same section. A header without a closing
            // bracket sets null, which drops the lines below it until the next good header instead
            // of adding them to the section above.
            current = close == std::string_view::npos ? nullptr : &out[std::string(line.substr(1, close - 1))];
            continue;
        }
        const auto eq = line.find('=');
        if (!current || eq == std::string_view::npos) continue;
        current->try_emplace(std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))));
    }
    return out;
}

// None for a missing key and for text that is not wholly a number that fits an int: "48" gives 48,
// but "48px" and "+48" give none, so callers fall back to their default.
std::optional<int> int_value(const std::unordered_map<std::string, std::string>& keys, const char* key) {
    const auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    int v = 0;
    const char* b = it->second.data();
    const char* e = b + it->second.size();
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e) return std::nullopt;
    return v;
}

// ---- Theme name sources ----

// The desktop setting through GSettings: the user's own value, and the schema's default.
struct DesktopSetting {
    std::optional<std::string> user;
    std::optional<std::string> fallback;
};

// Takes over the caller's reference to v and releases it, so the text is copied out first. Null, a
// value of another type and an empty string all give none.
std::optional<std::string> variant_string(GVariant* v) {
    std::optional<std::string> out;
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
        const char* s = g_variant_get_string(v, nullptr);
        if (s && *s) out = std::string(s);
    }
    if (v) g_variant_unref(v);
    return out;
}

DesktopSetting desktop_icon_theme_setting() {
    DesktopSetting out;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return out;
    // The schema is looked up first because GSettings aborts the process when asked for a schema
    // or a key that is not installed. That is also why the key is checked before any value is
    // read.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return out;
    if (g_settings_schema_has_key(schema, "icon-theme")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        // The user value is null unless one was really set. Keeping it apart from the default lets
        // user_icon_theme_name place other sources between the two.
        out.user = variant_string(g_settings_get_user_value(settings, "icon-theme"));
        out.fallback = variant_string(g_settings_get_default_value(settings, "icon-theme"));
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return out;
}

// Net/IconThemeName of the X display's settings manager; none without a display or manager.
std::optional<std::string> xsettings_icon_theme() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<std::string> out;
    // Each X screen has its own settings manager, which owns a selection named after the screen
    // number, such as "_XSETTINGS_S0". The settings are a property on the owner's window.
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    // True asks only for an atom that already exists. None then means that no client has used the
    // name on this server, so there is no manager to ask.
    const Atom sel_atom = XInternAtom(display, selection.c_str(), True);
    const Atom prop_atom = XInternAtom(display, "_XSETTINGS_SETTINGS", True);
    const Window owner = sel_atom != None ? XGetSelectionOwner(display, sel_atom) : None;
    if (owner != None && prop_atom != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units and is large enough to fetch the property in one
        // call. With format 8, count is a number of bytes, which is what the span below needs.
        if (XGetWindowProperty(display, owner, prop_atom, 0, LONG_MAX / 4, False, prop_atom, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 8) {
            out = xsettings_string(std::span<const std::uint8_t>(data, count), "Net/IconThemeName");
        }
        // Xlib may hand back a buffer even when the type or format is not the wanted one, so it is
        // freed outside the check. The theme name has been copied by then.
        if (data) XFree(data);
    }
    XCloseDisplay(display);
    return out;
}

std::optional<std::string> settings_ini_icon_theme() {
    std::optional<fs::path> config;
    // Only an absolute XDG_CONFIG_HOME counts; a relative or empty one is ignored in favour of
    // .config in the home folder.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
        config = fs::path(x);
    } else if (auto home = home_dir()) {
        config = *home / ".config";
    }
    if (!config) return std::nullopt;
    // The GTK 3 file is asked first. A file that is there but names no theme does not end the
    // search.
    for (const char* gtk : {"gtk-3.0", "gtk-4.0"}) {
        if (auto text = read_whole_file(*config / gtk / "settings.ini")) {
            if (auto name = gtk_settings_icon_theme(*text)) return name;
        }
    }
    return std::nullopt;
}

bool theme_installed(std::string_view name, const IconBaseDirs& dirs) {
    std::error_code ec;
    for (const auto& d : dirs.theme_dirs) {
        if (fs::is_regular_file(d / name / "index.theme", ec)) return true;
    }
    return false;
}

// A theme name must be one folder name.
bool usable_theme_name(const std::optional<std::string>& name) {
    return name && !name->empty() && name->find('/') == std::string::npos && *name != "." && *name != "..";
}

}  // namespace

// The blob starts with a 12-byte header: byte order in byte 0, a serial at 4, the number of
// settings at 8. The records follow, each with a type, a name, a serial and a value whose size
// depends on the type, so they have to be walked in order. A cut-off blob, or a wanted name whose
// value is not a string, gives none.
std::optional<std::string> xsettings_string(std::span<const std::uint8_t> blob, std::string_view name) {
    if (blob.size() < 12) return std::nullopt;
    const bool msb = blob[0] == 1;
    if (blob[0] > 1) return std::nullopt;
    std::size_t at = 0;
    auto u16 = [&](std::size_t p) -> std::uint32_t {
        return msb ? (std::uint32_t(blob[p]) << 8) | blob[p + 1] : (std::uint32_t(blob[p + 1]) << 8) | blob[p];
    };
    auto u32 = [&](std::size_t p) -> std::uint32_t {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t b = blob[p + k];
            v |= msb ? b << (8 * (3 - k)) : b << (8 * k);
        }
        return v;
    };
    // Names and strings are padded to a multiple of 4 bytes: the 17 characters of
    // "Net/IconThemeName" take up 20.
    auto pad4 = [](std::size_t n) { return (n + 3) & ~std::size_t(3); };
    const std::uint32_t n_settings = u32(8);
    at = 12;
    for (std::uint32_t i = 0; i < n_settings; ++i) {
        // Every step forward is checked against the bytes left before it is taken, so at never
        // passes blob.size() and the unsigned subtraction cannot wrap. It also ends the loop early
        // when n_settings claims more records than the blob holds.
        if (blob.size() - at < 4) return std::nullopt;
        const std::uint8_t type = blob[at];
        const std::size_t name_len = u16(at + 2);
        at += 4;
        if (blob.size() - at < pad4(name_len) + 4) return std::nullopt;
        const std::string_view setting(reinterpret_cast<const char*>(blob.data() + at), name_len);
        at += pad4(name_len) + 4;  // name, last-change serial
        switch (type) {
            case 0:  // integer
                if (blob.size() - at < 4) return std::nullopt;
                at += 4;
                break;
            case 1: {  // string
                if (blob.size() - at < 4) return std::nullopt;
                const std::size_t len = u32(at);
                at += 4;
                // The padded length is at least len, so this one check covers both the copy and
                // the step past the string.
                if (blob.size() - at < pad4(len)) return std::nullopt;
                if (setting == name) return std::string(reinterpret_cast<const char*>(blob.data() + at), len);
                at += pad4(len);
                break;
            }
            case 2:  // colour: four 16-bit values
                if (blob.size() - at < 8) return std::nullopt;
                at += 8;
                break;
            // The size of an unknown type's value is not known, so the next record cannot be
            // found.
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> gtk_settings_icon_theme(std::string_view ini_text) {
    const IniSections sections = parse_ini(ini_text);
    const auto s = sections.find("Settings");
    if (s == sections.end()) return std::nullopt;
    const auto k = s->second.find("gtk-icon-theme-name");
    if (k == s->second.end()) return std::nullopt;
    std::string_view v = k->second;
    // Quotes are removed only as a pair: "Adwaita" in quotes is 9 characters and leaves the middle
    // 7. A pair with nothing inside becomes empty and counts as no name.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.empty()) return std::nullopt;
    return std::string(v);
}

// Values that were set come first: the desktop setting, then the X settings manager, then GTK's
// settings files. The schema's default waits until after them, since it exists even when the user
// chose nothing and would otherwise hide a theme named elsewhere. Only the Adwaita step checks
// that the theme is installed; load_icon_theme copes with a name that is not.
std::string user_icon_theme_name() {
    const DesktopSetting desktop = desktop_icon_theme_setting();
    if (usable_theme_name(desktop.user)) return *desktop.user;
    if (auto x = xsettings_icon_theme(); usable_theme_name(x)) return *x;
    if (auto ini = settings_ini_icon_theme(); usable_theme_name(ini)) return *ini;
    if (usable_theme_name(desktop.fallback)) return *desktop.fallback;
    if (theme_installed("Adwaita", icon_base_dirs())) return "Adwaita";
    return "hicolor";
}

// ---- Base folders ----

IconBaseDirs icon_base_dirs() {
    std::vector<fs::path> data;
    if (auto home = home_dir()) data.push_back(*home / ".icons");
    if (auto local = local_data_dir()) data.push_back(*local / "icons");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list = (dirs && *dirs) ? std::string_view(dirs) : std::string_view("/usr/local/share:/usr/share");
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view part = list.substr(0, colon);
        // Relative entries are skipped. An empty entry, as in "/a::/b", is skipped too.
        if (!part.empty() && part.front() == '/') data.push_back(fs::path(part) / "icons");
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    IconBaseDirs out;
    for (auto& d : data) {
        // A repeated folder keeps its first, strongest place. Without this its icons would be
        // listed twice.
        if (std::find(out.theme_dirs.begin(), out.theme_dirs.end(), d) == out.theme_dirs.end()) out.theme_dirs.push_back(d);
    }
    out.unthemed_dirs = out.theme_dirs;
    // The pixmaps folder holds loose icons and no themes, so it is searched only for unthemed
    // icons, and last.
    out.unthemed_dirs.emplace_back("/usr/share/pixmaps");
    return out;
}

// ---- Directories and sizes ----

bool IconThemeDir::matches(int wanted) const {
    if (scale != 1) return false;
    switch (type) {
        case Type::fixed: return size == wanted;
        case Type::scalable: return min_size <= wanted && wanted <= max_size;
        case Type::threshold: return size - threshold <= wanted && wanted <= size + threshold;
    }
    return false;
}

// How many pixels the wanted size lies outside the folder's range, 0 inside it. The range is in
// real pixels, hence the scale: a fixed folder of size 16 and scale 2 holds 32-pixel images, so a
// wanted 24 is 8 away.
int IconThemeDir::distance(int wanted) const {
    int lo = size * scale, hi = size * scale;
    switch (type) {
        case Type::fixed: break;
        case Type::scalable:
            lo = min_size * scale;
            hi = max_size * scale;
            break;
        case Type::threshold:
            lo = (size - threshold) * scale;
            hi = (size + threshold) * scale;
            break;
    }
    if (wanted < lo) return lo - wanted;
    if (wanted > hi) return wanted - hi;
    return 0;
}

// The order of the result matters: IconThemeHit stores positions in this list, and find prefers
// earlier folders. Text without an "Icon Theme" section gives an empty result.
IconThemeIndexFile parse_index_theme(std::string_view text) {
    IconThemeIndexFile out;
    const IniSections sections = parse_ini(text);
    const auto head = sections.find("Icon Theme");
    if (head == sections.end()) return out;
    auto list_of = [&](const char* key) {
        const auto it = head->second.find(key);
        return it == head->second.end() ? std::vector<std::string>{} : split_list(it->second);
    };
    out.inherits = list_of("Inherits");
    std::vector<std::string> names = list_of("Directories");
    for (auto& n : list_of("ScaledDirectories")) names.push_back(std::move(n));
    std::set<std::string> seen;
    for (const auto& n : names) {
        // A folder may be listed under both keys; the first place counts. Listed folders without a
        // section of their own or without a positive Size are left out.
        if (!seen.insert(n).second) continue;
        const auto sec = sections.find(n);
        if (sec == sections.end()) continue;
        const auto size = int_value(sec->second, "Size");
        if (!size || *size <= 0) continue;
        IconThemeDir d;
        d.subdir = n;
        d.size = *size;
        // A missing or unreadable range end falls back to Size, so a scalable folder with neither
        // matches just that one size. A Scale below 1 is raised to 1, which keeps distance from
        // multiplying by zero or less.
        d.min_size = int_value(sec->second, "MinSize").value_or(*size);
        d.max_size = int_value(sec->second, "MaxSize").value_or(*size);
        d.threshold = int_value(sec->second, "Threshold").value_or(2);
        d.scale = std::max(1, int_value(sec->second, "Scale").value_or(1));
        if (const auto t = sec->second.find("Type"); t != sec->second.end()) {
            if (t->second == "Fixed") d.type = IconThemeDir::Type::fixed;
            else if (t->second == "Scalable") d.type = IconThemeDir::Type::scalable;
            else d.type = IconThemeDir::Type::threshold;
        }
        out.dirs.push_back(std::move(d));
    }
    return out;
}

// ---- The chain ----

namespace {

// An icon file name split into its icon name and kind; none for other files.
std::optional<std::pair<std::string_view, IconFileKind>> icon_file_name(std::string_view file) {
    // The length check refuses a file called just ".png", which would give an empty icon name. The
    // returned view points into the caller's text.
    if (file.size() > 4 && file.ends_with(".png")) return std::pair{file.substr(0, file.size() - 4), IconFileKind::png};
    if (file.size() > 4 && file.ends_with(".svg")) return std::pair{file.substr(0, file.size() - 4), IconFileKind::svg};
    return std::nullopt;
}

// Calls f(icon name, kind) for every icon file directly in `folder`.
template <class F>
void each_icon_file(const fs::path& folder, F&& f) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        if (auto parsed = icon_file_name(e->d_name)) f(parsed->first, parsed->second);
    }
    ::closedir(dir);
}

// The first base folder with an index.theme decides the theme's folders and parents, but icons are
// collected from this theme's folders under all bases. A user can so add icons to a system theme
// without copying its index. Without an index the result is none and inherits is left untouched.
std::optional<IconThemeEntry> read_theme(const std::string& name, const IconBaseDirs& dirs,
                                         std::vector<std::string>& inherits) {
    std::optional<IconThemeIndexFile> index;
    for (const auto& d : dirs.theme_dirs) {
        if (auto text = read_whole_file(d / name / "index.theme")) {
            index = parse_index_theme(*text);
            break;
        }
    }
    if (!index) return std::nullopt;
    IconThemeEntry theme;
    theme.name = name;
    theme.dirs = std::move(index->dirs);
    inherits = std::move(index->inherits);
    // Hits store both positions in 16 bits, so folders past the 65535th are ignored rather than
    // wrapped round to a wrong one.
    const auto nbase = std::min<std::size_t>(dirs.theme_dirs.size(), UINT16_MAX);
    const auto ndirs = std::min<std::size_t>(theme.dirs.size(), UINT16_MAX);
    theme.icons.reserve(4096);
    std::string key;
    for (std::size_t di = 0; di < ndirs; ++di) {
        for (std::size_t bi = 0; bi < nbase; ++bi) {
            each_icon_file(dirs.theme_dirs[bi] / name / theme.dirs[di].subdir, [&](std::string_view icon, IconFileKind kind) {
                key.assign(icon);
                theme.icons[key].push_back({std::uint16_t(di), std::uint16_t(bi), kind});
            });
        }
    }
    // Directory listings come in no particular order: png before svg within one folder.
    for (auto& [icon, hits] : theme.icons) {
        std::sort(hits.begin(), hits.end(), [](const IconThemeHit& a, const IconThemeHit& b) {
            return std::tie(a.dir, a.base, a.kind) < std::tie(b.dir, b.base, b.kind);
        });
    }
    return theme;
}

// Goes depth first: if A inherits B and C, and B inherits D, the chain becomes A, B, D, C. A name
// is marked as visited before its parents are followed, which ends circular inheritance. A theme
// that is not installed adds nothing, and its parents stay unknown.
void add_theme(const std::string& name, const IconBaseDirs& dirs, std::vector<IconThemeEntry>& chain,
               std::set<std::string>& visited) {
    if (!usable_theme_name(name) || !visited.insert(name).second) return;
    std::vector<std::string> inherits;
    auto theme = read_theme(name, dirs, inherits);
    if (!theme) return;
    chain.push_back(std::move(*theme));
    for (const auto& parent : inherits) {
        // hicolor is left to load_icon_theme, which puts it behind all themes reached from the
        // user's; added here, it could come before a sibling parent.
        if (parent != "hicolor") add_theme(parent, dirs, chain, visited);
    }
}

const char* extension_of(IconFileKind kind) { return kind == IconFileKind::png ? ".png" : ".svg"; }

}  // namespace

IconTheme load_icon_theme(std::string_view theme_name, const IconBaseDirs& dirs) {
    IconTheme out;
    // Hits hold only a position in theme_dirs, so the theme keeps the very list it was loaded
    // with.
    out.base = dirs;
    std::set<std::string> visited;
    if (theme_name != "hicolor") add_theme(std::string(theme_name), dirs, out.chain, visited);
    visited.erase("hicolor");
    add_theme("hicolor", dirs, out.chain, visited);
    for (const auto& d : dirs.unthemed_dirs) {
        std::unordered_map<std::string, std::pair<IconFileKind, fs::path>> here;
        each_icon_file(d, [&](std::string_view icon, IconFileKind kind) {
            auto [it, fresh] = here.try_emplace(std::string(icon), kind, d / (std::string(icon) + extension_of(kind)));
            // Within one folder the kind order decides, as it does for theme hits, whatever order
            // the listing came in. Between folders the try_emplace below keeps the icon of the
            // earlier one.
            if (!fresh && kind < it->second.first) it->second = {kind, d / (std::string(icon) + extension_of(kind))};
        });
        for (auto& [icon, found] : here) out.unthemed.try_emplace(icon, std::move(found.second));
    }
    return out;
}

// The theme is the outer loop, so a later name found in the user's theme beats the first name
// found only in a parent. The size never makes a lookup fail: the nearest folder is taken when
// none matches.
std::optional<fs::path> IconTheme::find(std::span<const std::string> names, int size) const {
    for (const auto& theme : chain) {
        for (const auto& name : names) {
            const auto it = theme.icons.find(name);
            if (it == theme.icons.end()) continue;
            const IconThemeHit* best = nullptr;
            int best_distance = INT_MAX;
            for (const auto& hit : it->second) {
                const IconThemeDir& dir = theme.dirs[hit.dir];
                // The first match in hit order wins at once, even over an earlier hit at distance
                // 0. For a wanted 32, a folder of size 16 and scale 2 has distance 0 but does not
                // match, so a later plain 32 folder replaces it.
                if (dir.matches(size)) {
                    best = &hit;
                    break;
                }
                const int d = dir.distance(size);
                // Strictly less, so that equal distances keep the earlier hit and with it the
                // folder, base and kind order.
                if (d < best_distance) {
                    best_distance = d;
                    best = &hit;
                }
            }
            if (best) {
                return base.theme_dirs[best->base] / theme.name / theme.dirs[best->dir].subdir /
                       (name + extension_of(best->kind));
            }
        }
    }
    // Unthemed icons have no size information and are used only when no theme in the chain has any
    // of the names.
    for (const auto& name : names) {
        if (const auto it = unthemed.find(name); it != unthemed.end()) return it->second;
    }
    return std::nullopt;
}

}  // namespace folvin::platform
