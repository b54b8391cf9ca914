#include "platform/terminal.h"

#include <cstdlib>

#include <glib.h>

namespace folvin::platform {

namespace {

std::optional<std::string> on_path(const std::string& program) {
    if (program.empty()) return std::nullopt;
    gchar* found = g_find_program_in_path(program.c_str());
    if (!found) return std::nullopt;
    std::string out = found;
    g_free(found);
    return out;
}

}  // namespace

const std::vector<std::string>& fallback_terminals() {
    static const std::vector<std::string> list = {"gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal",
                                                  "lxterminal",     "kitty",   "alacritty",      "foot",
                                                  "urxvt",          "xterm"};
    return list;
}

std::optional<std::string> find_terminal() {
    // The user's own choice first: $TERMINAL names one program (a name or a path); it is never split
    // or handed to a shell. Then the system's choice.
    if (const char* t = std::getenv("TERMINAL"); t && *t)
        if (auto p = on_path(t)) return p;
    if (auto p = on_path("x-terminal-emulator")) return p;
    for (const std::string& name : fallback_terminals())
        if (auto p = on_path(name)) return p;
    return std::nullopt;
}

std::expected<void, ServiceError> open_terminal_in(const std::filesystem::path& folder) {
    if (folder.empty() || !folder.is_absolute())
        return std::unexpected(ServiceError{ServiceError::Kind::failed, "not an absolute folder"});
    const auto program = find_terminal();
    if (!program) return std::unexpected(ServiceError{ServiceError::Kind::unavailable, "no terminal found"});
    std::string arg0 = *program;
    gchar* argv[] = {arg0.data(), nullptr};
    GError* err = nullptr;
    // Without DO_NOT_REAP_CHILD GLib reaps the child itself, so nothing is left as a zombie.
    const gboolean ok = g_spawn_async(folder.c_str(), argv, nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL), nullptr, nullptr,
                                      nullptr, &err);
    if (!ok) {
        std::string m = err && err->message ? err->message : "spawn failed";
        if (err) g_error_free(err);
        return std::unexpected(ServiceError{ServiceError::Kind::failed, std::move(m)});
    }
    return {};
}

}  // namespace folvin::platform
