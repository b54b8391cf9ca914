#include "platform/open_uri.h"

#include <gio/gio.h>

namespace folvin::platform {

std::expected<void, LaunchError> launch_default_for_uri(const std::string& uri) {
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (ok) return {};
    LaunchError e{error ? error->code : -1, error && error->message ? error->message : "launch failed"};
    if (error) g_error_free(error);
    return std::unexpected(std::move(e));
}

}  // namespace folvin::platform
