#pragma once
// The desktop clipboard as a carrier of plain text (what text fields copy, cut and paste).
//
// A table of two functions, so that tests can hand the text fields a clipboard that fails.
// Linux: SDL's clipboard text (UTF8_STRING on the X11 CLIPBOARD selection).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace folvin::platform {

struct TextClipboard {
    // Puts the text on the clipboard; fails (as a value) when the clipboard could not be taken.
    std::function<std::expected<void, std::string>(std::string_view)> write;
    // The clipboard's text, up to its first NUL; none when it holds no text or cannot be read.
    std::function<std::optional<std::string>()> read;
};

// The desktop's clipboard. Needs the window system (fails without a window).
TextClipboard system_text_clipboard();

}  // namespace folvin::platform
