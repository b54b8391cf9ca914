#pragma once
// Dragging files out of the window to other programs.
//
// Linux: an XDND source (protocol version 5) on an X connection of its own, offering text/uri-list
// and x-special/gnome-copied-files. It runs while the left button stays held, following the pointer
// (the window under it that announces XdndAware is the target), and ends at the release: a drop
// when the target accepted, else a leave. The caller's thread waits for it, as in a modal drag loop;
// a target that never answers does not hold it longer than the given limit.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace folvin::platform {

enum class DragOutcome {
    dropped,    // the target took the files and said it finished
    cancelled,  // released over no target, or the target declined
    timed_out,  // the target stopped answering; the drag was given up
};

struct DragOutOptions {
    bool move = false;  // offer the move action (else copy)
    // How long to wait for a target's answer (its status after the drop, its finish).
    std::chrono::milliseconds answer_limit{2000};
    // How often the pointer is looked at while the button is held.
    std::chrono::milliseconds poll_interval{8};
    // The program's window (Window::native_handle), never a target; may be null.
    void* own_window = nullptr;
};

// Fails (as a value) without a display or with an empty list.
std::expected<DragOutcome, std::string> drag_files_out(const std::vector<std::filesystem::path>& paths,
                                                       const DragOutOptions& options);

}  // namespace folvin::platform
