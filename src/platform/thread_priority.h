#pragma once
// How much of the processor a thread asks for beside the UI thread.

namespace folvin::platform {

// The nice value of a background thread on Linux (a program started nicer keeps its own).
inline constexpr int kBackgroundNice = 5;

// The calling thread runs in the background from now on: an ordinary thread (the UI thread above
// all) goes first when both want the processor, so that a frame waits behind it as little as the
// system allows, while the thread still gets a share when other programs keep the processors busy.
void run_current_thread_in_background();

}  // namespace folvin::platform
