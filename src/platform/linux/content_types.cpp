// Content types by file name through GIO's shared-mime-info database.
#include "platform/content_types.h"

#include <gio/gio.h>

namespace folvin::platform {

namespace {

// The guessed content type, or none when GIO is not sure (it then answers with a generic type).
struct ContentType {
    gchar* type = nullptr;
    ContentType(const ContentType&) = delete;
    ContentType& operator=(const ContentType&) = delete;
    explicit ContentType(std::string_view file_name) {
        std::string name(file_name);
        gboolean uncertain = FALSE;
        type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
        if (type && uncertain) {
            g_free(type);
            type = nullptr;
        }
    }
    ~ContentType() { g_free(type); }
};

std::vector<std::string> icon_names_of(GIcon* icon) {
    std::vector<std::string> out;
    if (icon && G_IS_THEMED_ICON(icon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        for (; names && *names; ++names) out.emplace_back(*names);
    }
    return out;
}

std::optional<std::string> description_of(const gchar* type) {
    gchar* desc = g_content_type_get_description(type);
    std::optional<std::string> out;
    if (desc && *desc && g_utf8_validate(desc, -1, nullptr)) out = std::string(desc);
    g_free(desc);
    return out;
}

}  // namespace

std::optional<std::string> content_type_description(std::string_view file_name) {
    ContentType ct(file_name);
    if (!ct.type) return std::nullopt;
    return description_of(ct.type);
}

std::optional<std::string> named_content_type_description(std::string_view content_type) {
    const std::string type(content_type);
    // A type the database does not hold is described by its own name ("inode/x type"): none then.
    auto out = description_of(type.c_str());
    if (out && out->find(type) != std::string::npos) return std::nullopt;
    return out;
}

std::vector<std::string> content_type_icon_names(std::string_view file_name) {
    ContentType ct(file_name);
    if (!ct.type) return {};
    GIcon* icon = g_content_type_get_icon(ct.type);
    std::vector<std::string> out = icon_names_of(icon);
    if (icon) g_object_unref(icon);
    return out;
}

std::vector<std::string> folder_icon_names() {
    GIcon* icon = g_content_type_get_icon("inode/directory");
    std::vector<std::string> out = icon_names_of(icon);
    if (icon) g_object_unref(icon);
    if (out.empty()) out = {"folder"};
    return out;
}

}  // namespace folvin::platform
