/*
 * Wraps SDL's text clipboard in two callables that check on each call that SDL's video subsystem
 * is running, so the object can be made before a window exists.
 */
#include "platform/text_clipboard.h"

#include <SDL.h>

namespace folvin::platform {

TextClipboard system_text_clipboard() {
    TextClipboard c;
    c.write = [](std::string_view text) -> std::expected<void, std::string> {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::unexpected(std::string("no window system"));
        // The view need not end in a zero byte, which SDL's C string needs.
        const std::string copy(text);
        if (SDL_SetClipboardText(copy.c_str()) != 0) return std::unexpected(std::string(SDL_GetError()));
        return {};
    };
    c.read = []() -> std::optional<std::string> {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return std::nullopt;
        char* raw = SDL_GetClipboardText();
        if (!raw) return std::nullopt;
        // Copied first, because SDL owns the buffer until it is freed.
        std::string out(raw);
        SDL_free(raw);
        if (out.empty()) return std::nullopt;
        return out;
    };
    return c;
}

}  // namespace folvin::platform
