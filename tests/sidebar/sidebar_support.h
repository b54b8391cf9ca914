/*
 * Gives sidebar tests the same starting point in each run. The settings and stores are globals
 * that outlive a test, so SetUp writes them first and make() builds the sidebar afterwards. A
 * derived fixture calls SidebarTest::SetUp before writing its own tags, because that call empties
 * the tag store. The tag and store_of helpers build the small stores that tests write there.
 */
#pragma once
// Shared set-up of the sidebar tests: settings and stores back at their defaults, a shaper that
// gives every character 7 px without fonts, and a sidebar built on a fixed storage list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/tags.h"
#include "settings/config.h"
#include "settings/layouts.h"
#include "settings/settings_values.h"
#include "sidebar/sidebar_model.h"
#include "ui/text_shaper.h"

namespace folvin::sidebar::test {

// The width counts bytes, not characters: "abc" is 21 px wide, and so is a single "…", which takes
// three bytes in UTF-8.
inline ui::TextShaper fake_shaper() {
    return ui::TextShaper([](std::string_view s) {
        render::TextLabel l;
        l.text = std::string(s);
        l.width = 7.0f * float(s.size());
        return l;
    });
}

inline StorageSource fixed_storage() {
    StorageSource s;
    s.roots = [] { return std::vector<std::filesystem::path>{"/", "/mnt/data", "/mnt/empty"}; };
    // Pairs are free and total bytes. The root has 3 of 4 GiB free, so a quarter is used; the
    // other two give the edge cases of more free than total and a total of zero.
    s.space = [](const std::filesystem::path& p) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        if (p == "/") return std::pair<std::uint64_t, std::uint64_t>{3ull << 30, 4ull << 30};
        if (p == "/mnt/data") return std::pair<std::uint64_t, std::uint64_t>{9ull << 30, 8ull << 30};  // free > total
        return std::pair<std::uint64_t, std::uint64_t>{0, 0};
    };
    return s;
}

// A tag store of the given tags (ids from 1 in order), nothing tagged.
inline files::TagStore store_of(std::initializer_list<files::Tag> tags) {
    files::TagStore s;
    for (const files::Tag& t : tags) {
        s.tags.push_back(t);
        // The next id stays above the highest one given, in whatever order the tags come: ids 1, 2
        // and 3 leave 4.
        s.next_id = std::max(s.next_id, t.id + 1);
    }
    return s;
}

inline files::Tag tag(std::uint32_t id, std::string name, std::optional<std::uint32_t> parent = std::nullopt,
                      std::uint8_t palette = 0) {
    files::Tag t;
    t.id = id;
    t.name = std::move(name);
    t.parent = parent;
    t.order = id;
    t.color = files::TagColor::palette(palette);
    return t;
}

class SidebarTest : public ::testing::Test {
protected:
    ui::TextShaper shaper = fake_shaper();

    void SetUp() override {
        settings::restore_default_settings();
        settings::LANGUAGE = 1;
        settings::ANIMATIONS = true;
        settings::SIDEBAR_COLLAPSED = 0;
        settings::SIDEBAR_ORDER = 0;
        settings::SIDEBAR_EXPANDED = true;
        settings::SIDEBAR_WIDTH = 0;
        settings::FONT_SIZE = 14.0f;
        settings::SPACING = 1.0f;
        settings::set_bookmarks({});
        // The dirty flags are cleared after set_bookmarks, so a mark set by the lines above does
        // not reach the test.
        settings::CONFIG_DIRTY = false;
        settings::TAGS_DIRTY = false;
        settings::LAYOUTS_DIRTY = false;
        settings::LAYOUT_STORE.write(settings::LayoutStore{});
        files::TAG_STORE.write(store_of({}));
    }

    Sidebar make() { return build_sidebar(shaper, fixed_storage()); }

    static std::vector<std::string> labels(const SidebarSection& s) {
        std::vector<std::string> out;
        for (const SidebarItem& it : s.items) out.push_back(it.label.text);
        return out;
    }
    // The kind must be present in sb, as the result of find_section is dereferenced unchecked. The
    // reference points into sb.
    static const SidebarSection& section(const Sidebar& sb, SectionKind k) { return sb.sections[*find_section(sb, k)]; }
};

// A sidebar over the tags Work > Client > Draft and Home, with two bookmarks.
class SidebarTagged : public SidebarTest {
protected:
    Sidebar sb;
    void SetUp() override {
        SidebarTest::SetUp();
        files::TAG_STORE.write(store_of({tag(1, "Work"), tag(2, "Client", 1, 1), tag(3, "Draft", 2, 2), tag(4, "Home", {}, 3)}));
        sb = make();
        add_bookmark(sb, shaper, "/srv/a");
        add_bookmark(sb, shaper, "/srv/b");
    }
    std::vector<SidebarItem>& places() { return sb.sections[*find_section(sb, SectionKind::places)].items; }
};

}  // namespace folvin::sidebar::test
