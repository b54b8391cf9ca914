#pragma once
// A scrollbar: the track, then the thumb above it, both rounded into pills.
#include <vector>

#include "ui/draw_primitives.h"
#include "ui/rect.h"

namespace folvin::ui {

// Appends two snapped rect items, the track and then the thumb. Each gets a corner radius of half
// the smaller side of its rect and its colour with the alpha multiplied by its factor.
void push_scrollbar(std::vector<RectItem>& rects, const Rect& track, PackedColor track_color, float track_alpha,
                    const Rect& thumb, PackedColor thumb_color, float thumb_alpha);

}  // namespace folvin::ui
