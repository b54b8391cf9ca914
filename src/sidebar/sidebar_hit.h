#pragma once
// What lies under a point of the sidebar (the codes of SidebarHit), on the geometry the drawing uses.
#include "sidebar/sidebar_geometry.h"

namespace folvin::sidebar {

// Whether the query holds a non-space character (results mode).
bool search_query_present(const Sidebar& sb);

SidebarHit sidebar_hit_test(const Sidebar& sb, float x, float y, float window_height);
// Stores a new hover; tells whether it changed.
bool set_sidebar_hover(Sidebar& sb, const SidebarHit& hit);

}  // namespace folvin::sidebar
