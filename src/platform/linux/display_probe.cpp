/*
 * Checks early whether the X display named by DISPLAY can be reached. The display number is cut
 * out of the local forms ":N" and "unix:N" and turned into a socket path, which is then tried with
 * a plain connect; no X protocol is spoken. Other forms pass untested.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/window.h"

namespace folvin::platform {

namespace {

// Connects to a local X server's socket (the abstract name first, as Xlib does); true when one answers.
bool connect_local(const std::string& path) {
    for (int abstract = 1; abstract >= 0; --abstract) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // An abstract name starts with a zero byte, which the cleared address already holds.
        std::size_t offset = abstract ? 1 : 0;
        if (path.size() + offset >= sizeof addr.sun_path) {
            ::close(fd);
            continue;
        }
        std::memcpy(addr.sun_path + offset, path.data(), path.size());
        // The length bounds an abstract name, so no trailing zero is counted: "/tmp/.X11-unix/X0"
        // has 17 bytes, 18 with the leading zero.
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
        ::close(fd);
        if (ok) return true;
    }
    return false;
}

}  // namespace

std::expected<void, std::string> probe_display() {
    const char* env = std::getenv("DISPLAY");
    if (!env || !*env) return std::unexpected(std::string("no display: DISPLAY is not set"));
    std::string display(env);
    std::string number;
    if (display.front() == ':') {
        // Stops at the first non-digit, so the screen is dropped: ":0.0" gives "0".
        for (std::size_t i = 1; i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i)
            number += display[i];
    } else if (display.starts_with("unix:")) {
        for (std::size_t i = 5; i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i)
            number += display[i];
    } else {
        return {};  // a network display or a socket path: left to the window system
    }
    if (number.empty()) return std::unexpected("no display reachable: DISPLAY=" + display + " names none");
    if (!connect_local("/tmp/.X11-unix/X" + number))
        return std::unexpected("no display reachable at DISPLAY=" + display);
    return {};
}

}  // namespace folvin::platform
