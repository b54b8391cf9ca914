#include "platform/open_uri.h"

#include <cerrno>
#include <gio/gio.h>
#include <sys/stat.h>
#include <system_error>

#include "platform/file_uri.h"

namespace folvin::platform {

std::expected<void, LaunchError> launch_default_for_uri(const std::string& uri) {
    // A link whose target is gone (or a loop of links): the reason is the missing target. GIO would
    // look for an application for links themselves and say that none is registered.
    if (const auto path = file_uri_to_path(uri)) {
        struct stat st {};
        if (::lstat(path->c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path->c_str(), &st) != 0) {
            const int code = errno;
            return std::unexpected(LaunchError{code, std::generic_category().message(code)});
        }
    }
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (ok) return {};
    LaunchError e{error ? error->code : -1, error && error->message ? error->message : "launch failed"};
    if (error) g_error_free(error);
    return std::unexpected(std::move(e));
}

}  // namespace folvin::platform
