/*
 * Builds a scrollbar from two rounded rects, pushing the thumb last so that it follows the track
 * in the list.
 */
#include "ui/scrollbar.h"

#include <algorithm>

namespace folvin::ui {

namespace {

RectItem pill(const Rect& r, PackedColor color, float alpha) {
    // An 8 by 100 rect gets radius 4.
    return make_rect(r.x, r.y, r.w, r.h, scale_alpha(color, alpha), std::min(r.w, r.h) / 2);
}

}  // namespace

void push_scrollbar(std::vector<RectItem>& rects, const Rect& track, PackedColor track_color, float track_alpha,
                    const Rect& thumb, PackedColor thumb_color, float thumb_alpha) {
    rects.push_back(pill(track, track_color, track_alpha));
    rects.push_back(pill(thumb, thumb_color, thumb_alpha));
}

}  // namespace folvin::ui
