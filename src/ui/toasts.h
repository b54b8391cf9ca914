#pragma once
// Toasts: short messages in small boxes at the bottom centre of the window, oldest first in the
// list. Only the newest four are drawn and clickable; the others keep ageing out of sight. A toast
// may carry one action button; one toast at most shows a running progress.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "render/text.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"
#include "ui/text_shaper.h"

namespace folvin::ui {

// 0 info, 1 success, 2 failure: the colour of the side stripe, and a longer life for failures.
enum class ToastKind : uint8_t { info = 0, success = 1, failure = 2 };

inline constexpr uint8_t kNoToastAction = 255;

// A toast's action button: an id agreed between the pusher and the press dispatcher, and its text;
// `argument` says what the action acts on (the same agreement; 0 when nothing).
struct ToastAction {
    uint8_t id = kNoToastAction;
    std::string_view text;
    uint64_t argument = 0;
};

struct Toast {
    render::TextLabel label;
    std::optional<render::TextLabel> action_label;  // present exactly when action_id != 255
    render::TextLabel ellipsis;                     // "…", ending a text too long for the window
    float label_width = 0;
    float action_width = 0;  // 0 without an action
    float age = 0;           // seconds since the push
    float lifetime = 0;      // seconds; it then fades out for 0.22 s
    bool progress = false;
    ToastKind kind = ToastKind::info;
    uint8_t action_id = kNoToastAction;
    uint64_t action_argument = 0;

    bool has_action() const { return action_id != kNoToastAction; }
};

using ToastList = std::vector<Toast>;

inline constexpr float kToastFadeIn = 0.16f;
inline constexpr float kToastFadeOut = 0.22f;
inline constexpr std::size_t kVisibleToasts = 4;

// 6 s with an action, else 5 s for a failure and 2.6 s otherwise.
float toast_lifetime(ToastKind kind, bool has_action);

void push_toast(ToastList& list, ToastKind kind, std::string_view text, ToastAction action, const TextShaper& shaper);

// Replaces the text of the progress toast in place (kind back to info, lifetime age + 3600 s), or
// appends one (no action, lifetime 3600 s).
void set_progress_toast(ToastList& list, std::string_view text, const TextShaper& shaper);
void remove_progress_toasts(ToastList& list);
// Removes the toast at index; nothing past the end.
void dismiss_toast(ToastList& list, std::size_t index);
// Removes every toast whose action is `action_id` on `argument` (an operation's Undo once it is undone).
void dismiss_action_toasts(ToastList& list, uint8_t action_id, uint64_t argument);
// Adds the frame's time step (capped at 0.1 s, negatives as 0) to every age and removes the toasts
// whose fade-out has ended. Runs with the real step also when animations are off.
void age_toasts(ToastList& list, float dt);

// The resting rect of toast i: centred, the newest 28 px above the bottom, each older one 42 px higher.
Rect toast_rect(const ToastList& list, std::size_t index, uint32_t window_w, uint32_t window_h);
// The right end of the toast that holds its action; none without an action.
std::optional<Rect> toast_action_rect(const ToastList& list, std::size_t index, uint32_t window_w, uint32_t window_h);

struct ToastActionHit {
    uint8_t action_id = kNoToastAction;
    std::size_t index = 0;
    uint64_t argument = 0;
    bool operator==(const ToastActionHit&) const = default;
};
struct ToastBodyHit {
    std::size_t index = 0;
    bool operator==(const ToastBodyHit&) const = default;
};
using ToastHit = std::variant<std::monostate, ToastActionHit, ToastBodyHit>;

// Tests the newest four toasts, oldest first, action area before body (edges included).
ToastHit toast_hit(const ToastList& list, float px, float py, uint32_t window_w, uint32_t window_h);

// min(fade-in, fade-out) of a toast's age.
float toast_alpha(const Toast& toast);

// Draws the newest four toasts on the layer (layer 3, under the window clip).
void draw_toasts(FrameLayer& layer, const ToastList& list, uint32_t window_w, uint32_t window_h,
                 const settings::ThemeColors& theme, uint16_t size);

}  // namespace folvin::ui
