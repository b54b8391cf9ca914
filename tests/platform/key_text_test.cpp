// Key presses carry the text they type: the SDL event source pairs a key press with the text event
// SDL queues right after it. Driven through the real source with events pushed into SDL's queue.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <variant>
#include <vector>

#include "platform/event_loop.h"
#include "platform/keys.h"

namespace folvin::test {
namespace {

using platform::KeyCode;
using platform::WindowEvent;
using platform::WindowEventKind;

// Feeds made-up events through SDL's queue into the real event source and collects what comes out.
// If the event loop cannot be created, loop stays empty and source is never set up, so each test
// checks loop before it uses the queue.
struct SdlQueue {
    platform::EventSource source;
    std::optional<platform::EventLoop> loop;

    SdlQueue() {
        auto l = platform::EventLoop::create();
        if (!l) return;
        loop.emplace(std::move(*l));
        // Removes events left from start-up or an earlier test, since the tests count exactly what
        // comes out.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // SDL drops events of a type that is switched off, and no window here starts text input.
        SDL_EventState(SDL_TEXTINPUT, SDL_ENABLE);
        platform::SdlSourceParts parts;
        parts.user_event_type = loop->user_event_type;
        // Returns at once, so no test can hang waiting for input.
        parts.block = [](std::optional<std::chrono::milliseconds>) { return false; };
        parts.window_exists = [] { return false; };
        source = platform::sdl_event_source(std::move(parts));
    }
    ~SdlQueue() { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

    // The window defaults to the same id as in text(), so a press and a text belong together
    // unless a test says otherwise.
    void key(SDL_Scancode sc, bool down = true, bool repeat = false, Uint32 window = 1) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = sc;
        // A result of 1 means queued; 0 means filtered out and a negative value an error. A failed
        // assertion in this helper leaves only the helper, not the calling test.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void text(const char* s, Uint32 window = 1) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window;
        std::strncpy(e.text.text, s, sizeof e.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Every window event queued now, in order.
    std::vector<WindowEvent> drain() {
        std::vector<WindowEvent> out;
        // Stops at the first empty poll; events that are not window events are dropped.
        while (auto ev = source.poll())
            if (auto* w = std::get_if<WindowEvent>(&*ev)) out.push_back(*w);
        return out;
    }
};

// A Ctrl press, a wheel notch and the release, pumped together while a frame was drawn: the notch
// still carries Ctrl (SDL's own state already says released when the notch is translated).
TEST(KeyText, AWheelNotchBetweenAModifiersPressAndReleaseCarriesIt) {
    SdlQueue q;
    if (!q.loop) GTEST_SKIP() << "no SDL event queue";
    const auto ctrl = [&](bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = 1;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_LCTRL;
        // The modifier state is the one after this event: Ctrl is set on the press and already
        // gone on the release.
        e.key.keysym.mod = down ? KMOD_LCTRL : KMOD_NONE;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    const auto notch = [&] {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = 1;
        e.wheel.y = 1;
        e.wheel.preciseY = 1.0f;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    ctrl(true);
    notch();
    ctrl(false);
    notch();
    // All four events are queued before the first poll. They come out as press, notch, release,
    // notch, so the wheel events are at 1 and 3.
    const auto evs = q.drain();
    ASSERT_EQ(evs.size(), 4u);
    ASSERT_EQ(evs[1].kind, WindowEventKind::wheel);
    EXPECT_TRUE(evs[1].mods & platform::kModCtrl);
    ASSERT_EQ(evs[3].kind, WindowEventKind::wheel);
    EXPECT_FALSE(evs[3].mods & platform::kModCtrl);
}

TEST(KeyText, APressCarriesItsTextAndTheTextEventIsGone) {
    SdlQueue q;
    if (!q.loop) GTEST_SKIP() << "no SDL event queue";
    q.key(SDL_SCANCODE_A);
    q.text("a");
    q.key(SDL_SCANCODE_A, false);
    auto evs = q.drain();
    // Three events went in and two come out, because the text was folded into the press.
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].kind, WindowEventKind::key);
    EXPECT_EQ(evs[0].key, static_cast<std::uint8_t>(KeyCode::KeyA));
    EXPECT_EQ(evs[0].text, "a");
    EXPECT_FALSE(evs[1].pressed);
    EXPECT_EQ(evs[1].text, "");
}

TEST(KeyText, ADeadKeyTypesNothingAndTheNextKeyCarriesTheComposedLetter) {
    SdlQueue q;
    if (!q.loop) GTEST_SKIP() << "no SDL event queue";
    q.key(SDL_SCANCODE_APOSTROPHE);
    q.key(SDL_SCANCODE_APOSTROPHE, false);
    q.key(SDL_SCANCODE_E);
    // The bytes C3 A9 are one letter, é, typed by the second press; the dead key's press and
    // release come before it with no text of their own.
    q.text("\xc3\xa9");
    auto evs = q.drain();
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(evs[0].text, "");
    EXPECT_EQ(evs[2].key, static_cast<std::uint8_t>(KeyCode::KeyE));
    EXPECT_EQ(evs[2].text, "\xc3\xa9");
}

TEST(KeyText, AnInputMethodCommitWithoutAPressStaysText) {
    SdlQueue q;
    if (!q.loop) GTEST_SKIP() << "no SDL event queue";
    // The text is queued ahead of the press, so it must stay an event of its own and not attach to
    // the Return that follows.
    q.text("\xe4\xbd\xa0\xe5\xa5\xbd");
    q.key(SDL_SCANCODE_RETURN);
    q.text("x", 2);  // another window's text is not this press's
    auto evs = q.drain();
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(evs[0].kind, WindowEventKind::text_input);
    EXPECT_EQ(evs[0].text, "\xe4\xbd\xa0\xe5\xa5\xbd");
    EXPECT_EQ(evs[1].kind, WindowEventKind::key);
    EXPECT_EQ(evs[1].text, "");
    EXPECT_EQ(evs[2].kind, WindowEventKind::text_input);
}

TEST(KeyText, AutoRepeatPressesEachCarryTheirText) {
    SdlQueue q;
    if (!q.loop) GTEST_SKIP() << "no SDL event queue";
    q.key(SDL_SCANCODE_B);
    q.text("b");
    q.key(SDL_SCANCODE_B, true, true);
    q.text("b");
    q.key(SDL_SCANCODE_B, true, true);  // its text never comes
    auto evs = q.drain();
    // Five events went in: three presses and two texts. The last press must come out with empty
    // text, not with the "b" of the press before it.
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_FALSE(evs[0].repeat);
    EXPECT_TRUE(evs[1].repeat);
    EXPECT_EQ(evs[1].text, "b");
    EXPECT_TRUE(evs[2].repeat);
    EXPECT_EQ(evs[2].text, "");
}

}  // namespace
}  // namespace folvin::test
