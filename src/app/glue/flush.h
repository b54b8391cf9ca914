#pragma once
// Applying parked background results (folder statistics, expansion results, child listings, search hits)
// to the tabs: at most once every 16 ms, in bounded portions, with one redraw request per flush. When a
// flush may not run yet, or leaves work behind, it arms the flush deadline and the loop calls it again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/app.h"
#include "ui/text_shaper.h"

namespace folvin::app {

struct UiState;

inline constexpr std::chrono::milliseconds kFlushSpacing{16};
inline constexpr std::chrono::milliseconds kExpansionBudget{8};
inline constexpr std::size_t kChildRowBudget = 256;
// Rows that only fill a column of the column view (no tree shows them) come in 256 at a time for as
// long as this much of the flush has passed, so a big column fills fast while every frame stays short.
inline constexpr std::chrono::milliseconds kColumnIngestBudget{4};
// A listing of at least this many rows (a big folder opened by its arrow) comes into the tree the same
// way, 256 rows at a time while kTreeIngestBudget of the flush lasts: its rows are merged into the tree
// after, so it fills about as fast as the folder would be listed on its own, every frame still short.
// The many small listings of Expand All keep kChildRowBudget.
inline constexpr std::size_t kSlicedListingRows = 4096;
inline constexpr std::chrono::milliseconds kTreeIngestBudget{3};
// Big changes of a folder's items (a burst of new files, a big folder listed again) are taken a slice of
// rows per folder each flush, more slices while this much of the flush has passed (a slice in a folder of
// a million rows takes longer than that on its own: it moves the rows after its first new one once).
inline constexpr std::chrono::milliseconds kChangeSliceBudget{2};

// The flush's clock and its two instants (App's fields).
struct FlushTiming {
    std::optional<Instant>& last_flush;
    std::optional<Instant>& deadline;
    std::function<Instant()> clock;  // read during the expansion phase and while columns fill
};

// One flush of the UI state at `now`. Returns whether a redraw is wanted.
bool flush_ui(UiState& ui, FlushTiming timing, Instant now, const ui::TextShaper& shaper);

// The App's flush: nothing without a window and UI state; requests the redraw.
void flush_pending(App& app, Instant now);

}  // namespace folvin::app
