#pragma once
// Physical key codes: the W3C UI Events KeyboardEvent "code" values as one-byte ordinals, and
// their mapping from the windowing layer's scancodes. The core works only with these codes.
#include <cstdint>
#include <string_view>

namespace folvin::platform {

// X(name): every physical key the program can tell apart, in ordinal order (0 is Unidentified).
#define FOLVIN_KEY_CODES(X)                                                                                    \
    X(Unidentified)                                                                                            \
    X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma)                                          \
    X(Digit0) X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9)        \
    X(Equal) X(IntlBackslash) X(IntlRo) X(IntlYen)                                                             \
    X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI) X(KeyJ) X(KeyK) X(KeyL) X(KeyM)     \
    X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ)     \
    X(Minus) X(Period) X(Quote) X(Semicolon) X(Slash)                                                          \
    X(AltLeft) X(AltRight) X(Backspace) X(CapsLock) X(ContextMenu) X(ControlLeft) X(ControlRight) X(Enter)     \
    X(MetaLeft) X(MetaRight) X(ShiftLeft) X(ShiftRight) X(Space) X(Tab)                                        \
    X(Convert) X(KanaMode) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5) X(NonConvert)                          \
    X(Delete) X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp)                                           \
    X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp)                                                         \
    X(NumLock) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7)          \
    X(Numpad8) X(Numpad9) X(NumpadAdd) X(NumpadBackspace) X(NumpadClear) X(NumpadComma) X(NumpadDecimal)        \
    X(NumpadDivide) X(NumpadEnter) X(NumpadEqual) X(NumpadHash) X(NumpadMultiply) X(NumpadParenLeft)            \
    X(NumpadParenRight) X(NumpadSubtract)                                                                      \
    X(Escape) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14) X(F15)    \
    X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24) X(PrintScreen) X(ScrollLock) X(Pause)       \
    X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome) X(BrowserRefresh) X(BrowserSearch)      \
    X(BrowserStop) X(Eject) X(LaunchApp1) X(LaunchApp2) X(LaunchMail) X(MediaPlayPause) X(MediaSelect)          \
    X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious) X(Power) X(Sleep) X(AudioVolumeDown)                   \
    X(AudioVolumeMute) X(AudioVolumeUp) X(WakeUp)                                                              \
    X(Again) X(Copy) X(Cut) X(Find) X(Open) X(Paste) X(Props) X(Select) X(Undo)

#define FOLVIN_KEY_ENUM(name) name,
enum class KeyCode : std::uint8_t { FOLVIN_KEY_CODES(FOLVIN_KEY_ENUM) Count };
#undef FOLVIN_KEY_ENUM

inline constexpr std::uint8_t KEY_CODE_COUNT = static_cast<std::uint8_t>(KeyCode::Count);

// The code name of a key ("KeyA", "NumpadAdd", "F13"); "Unidentified" outside the table.
std::string_view key_code_name(KeyCode key);

// The physical key of a windowing-layer scancode (SDL_Scancode's numeric value); Unidentified
// for scancodes without a code here.
KeyCode key_code_from_scancode(int scancode);

// How key texts shown to the user name the system ("Windows") key: "Super+" here.
std::string_view super_key_prefix();

}  // namespace folvin::platform
