#pragma once
// A rectangle in logical pixels, and the point tests every hit test builds on.
namespace folvin::ui {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;

    // Edges included; false when the width or height is 0 or less.
    bool contains(float px, float py) const {
        if (!(w > 0.0f) || !(h > 0.0f)) return false;
        return px >= x && py >= y && px <= x + w && py <= y + h;
    }
    // As contains, with the rect grown by 5 px on every side.
    bool contains_with_margin(float px, float py) const {
        if (!(w > 0.0f) || !(h > 0.0f)) return false;
        return px >= x - 5 && py >= y - 5 && px <= x + w + 5 && py <= y + h + 5;
    }
    bool operator==(const Rect&) const = default;
};

}  // namespace folvin::ui
