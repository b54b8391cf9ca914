/*
 * Hands a path or an address to its default application and keeps the failures for display.
 * spawn_open_with_default_app() runs open_with_default_app() on a thread of its own, which checks
 * the text with open_target_uri() and launches it. A refused text or failed launch goes into a
 * list shared under a mutex, followed by a wake; take_launch_failures() empties that list, and
 * launch_failure_text() words an entry for the user.
 */
#include "files/open_file.h"

#include <cstdio>
#include <fmt/format.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/file_uri.h"
#include "platform/open_uri.h"
#include "platform/wake.h"
#include "settings/i18n.h"

namespace folvin::files {

namespace {

// Guards failures, which launching threads fill while another thread may be taking them.
std::mutex failures_mutex;
std::vector<LaunchFailure> failures;

// The wake comes after the entry is stored and the lock released, so whoever it rouses finds the
// failure and need not wait for the mutex.
void keep_failure(LaunchFailure f) {
    {
        std::lock_guard lock(failures_mutex);
        failures.push_back(std::move(f));
    }
    platform::wake();
}

}  // namespace

std::optional<std::string> open_target_uri(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    if (text.front() == '/') return platform::path_to_file_uri(std::filesystem::path(std::string(text)));
    for (std::string_view scheme : {"http://", "https://", "mailto:"})
        if (base::starts_with_ascii_ci(text, scheme) && text.size() > scheme.size()) {
            for (unsigned char c : text)
                if (c < 0x21 || c == 0x7f) return std::nullopt;
            return std::string(text);
        }
    if (base::starts_with_ascii_ci(text, "file://") && platform::file_uri_to_path(text)) return std::string(text);
    return std::nullopt;
}

void open_with_default_app(const std::string& text) {
    auto uri = open_target_uri(text);
    int code = 0;
    std::string reason;
    if (uri) {
        auto r = platform::launch_default_for_uri(*uri);
        if (r) return;
        code = r.error().code;
        reason = std::move(r.error().message);
    } else {
        code = static_cast<int>(std::errc::invalid_argument);
        reason = std::string(settings::tr("不是文件或网址", "not a file or a web address"));
    }
    std::string line = fmt::format("open_with_default_app: g_app_info_launch_default_for_uri 失败 (code {}) : {}\n",
                                   code, text);
    std::fputs(line.c_str(), stderr);
    keep_failure(LaunchFailure{text, std::move(reason)});
}

std::vector<LaunchFailure> take_launch_failures() {
    std::lock_guard lock(failures_mutex);
    // Leaves an empty list behind, so each failure is handed out once.
    return std::exchange(failures, {});
}

std::string item_failure_text(std::string_view zh, std::string_view en, std::string_view target,
                              std::string_view reason) {
    // A path by its name (the root by itself); an address as it is.
    std::string shown(target);
    if (!shown.empty() && shown.front() == '/') {
        std::string name = std::filesystem::path(shown).filename().native();
        // The root has no file name, so "/" stays as it is, while "/a/notes.txt" is shown as
        // "notes.txt".
        if (!name.empty()) shown = std::move(name);
    }
    // A file name can hold bytes that are not valid UTF-8, which must not reach the message.
    shown = base::lossy_utf8(shown);
    return settings::is_english() ? fmt::format("{} \u201c{}\u201d: {}", en, shown, reason)
                                  : fmt::format("{}\u201c{}\u201d\uff1a{}", zh, shown, reason);
}

std::string launch_failure_text(const LaunchFailure& failure) {
    return item_failure_text("无法打开", "Could not open", failure.target, failure.reason);
}

void spawn_open_with_default_app(std::string_view text) {
    try {
        // The thread owns a copy of the text, because the caller's view may be gone before it
        // runs.
        std::thread([text = std::string(text)] { open_with_default_app(text); }).detach();
    } catch (const std::system_error&) {
        std::fputs(fmt::format("open_with_default_app: thread failed : {}\n", text).c_str(), stderr);
    }
}

}  // namespace folvin::files
