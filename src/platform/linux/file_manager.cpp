/*
 * Opens folders in the desktop's file manager through GIO. Both public functions ask the same
 * picker, so the reported id and the launched application follow one rule. The picker hands over a
 * reference that each caller must release.
 */
#include "platform/file_manager.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstring>

namespace folvin::platform {

namespace {

// This program's own desktop entries ("folvin.desktop" and its variants).
bool is_own_entry(const char* id) { return id && g_ascii_strncasecmp(id, "folvin", 6) == 0; }

// The default folder handler, else the first other application for folders; not ours. Owned.
GAppInfo* pick_file_manager() {
    GAppInfo* def = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (def && !is_own_entry(g_app_info_get_id(def))) return def;
    // Our own entry can be the default through "Open with"; launching it would lead back to this
    // program.
    if (def) g_object_unref(def);
    GAppInfo* found = nullptr;
    GList* all = g_app_info_get_all_for_type("inode/directory");
    for (GList* l = all; l && !found; l = l->next) {
        GAppInfo* app = G_APP_INFO(l->data);
        // Takes its own reference, since freeing the list below releases the ones it holds.
        if (!is_own_entry(g_app_info_get_id(app))) found = G_APP_INFO(g_object_ref(app));
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

}  // namespace

std::optional<std::string> file_manager_app_id() {
    GAppInfo* app = pick_file_manager();
    if (!app) return std::nullopt;
    std::optional<std::string> id;
    // Copied into the string before the release, as the id belongs to the application object.
    if (const char* s = g_app_info_get_id(app)) id = s;
    g_object_unref(app);
    return id;
}

std::expected<void, ServiceError> open_in_file_manager(const std::filesystem::path& folder) {
    GAppInfo* app = pick_file_manager();
    if (!app) return std::unexpected(ServiceError{ServiceError::Kind::unavailable, "no file manager"});
    GFile* file = g_file_new_for_path(folder.c_str());
    GList* files = g_list_append(nullptr, file);
    GError* err = nullptr;
    const gboolean ok = g_app_info_launch(app, files, nullptr, &err);
    // Frees just the list's nodes; the file in it is released separately.
    g_list_free(files);
    g_object_unref(file);
    g_object_unref(app);
    if (!ok) {
        std::string m = err && err->message ? err->message : "launch failed";
        if (err) g_error_free(err);
        return std::unexpected(ServiceError{ServiceError::Kind::failed, std::move(m)});
    }
    return {};
}

}  // namespace folvin::platform
