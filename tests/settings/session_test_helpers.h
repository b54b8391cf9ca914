#pragma once
// Small builders shared by the session and layouts tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/session.h"
#include "settings/settings_values.h"
#include "support/temp_dir.h"

namespace folvin::test {

// A golden file of tests/data/settings.
inline std::string settings_golden(const char* name) {
    return read_file(std::filesystem::path(FOLVIN_TEST_DATA) / "settings" / name);
}

// The body lines of a layout (focused line and tree).
inline std::string body_of(const settings::LayoutNode& node) {
    std::string out;
    settings::write_pane_tree(out, node);
    return out;
}

inline settings::TabSpec tab_at(settings::Location loc, settings::ViewMode view = settings::ViewMode::details) {
    settings::TabSpec t;
    t.location = std::move(loc);
    t.view = view;
    return t;
}

inline settings::PaneSpec leaf_of(std::vector<settings::TabSpec> tabs, std::size_t active = 0) {
    settings::LeafSpec l;
    l.tabs = std::move(tabs);
    l.active = active;
    return settings::PaneSpec::make_leaf(std::move(l));
}

// A one-leaf workspace.
inline settings::LayoutNode layout_of(std::vector<settings::TabSpec> tabs, std::size_t active = 0) {
    settings::LayoutNode node;
    node.root = leaf_of(std::move(tabs), active);
    return node;
}

// A one-leaf, one-tab workspace at a folder.
inline settings::LayoutNode layout_at(const char* path) { return layout_of({tab_at(std::filesystem::path(path))}); }

// Sets the process-wide language for a scope.
struct LanguageGuard {
    std::uint8_t saved = settings::LANGUAGE.load();
    explicit LanguageGuard(std::uint8_t lang) { settings::LANGUAGE.store(lang); }
    ~LanguageGuard() { settings::LANGUAGE.store(saved); }
    LanguageGuard(const LanguageGuard&) = delete;
    LanguageGuard& operator=(const LanguageGuard&) = delete;
};

}  // namespace folvin::test
