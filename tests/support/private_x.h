#pragma once
// A private Xvfb for one test process. Display numbers are drawn from a wide range away from the
// low ones, so a server being started never takes the number of one that is still shutting down
// (a dying server unlinks its socket path after giving up its lock, which would leave the new one
// unreachable).
#include <sys/types.h>

#include <string>
#include <vector>

namespace folvin::test {

struct PrivateXServer {
    pid_t pid = -1;
    std::string display;  // ":N"; empty when no server could be started
};

// Starts Xvfb with the given extra arguments (screen size and so on) and waits until it accepts
// connections. Tries a few display numbers; empty display when Xvfb is missing or never came up.
PrivateXServer start_private_x(const std::vector<std::string>& extra_args);

// Ends the server (SIGTERM) and reaps it.
void stop_private_x(PrivateXServer& server);

// A private X server for a test suite, so that no other test running at the same time on the shared
// display can change the clipboard under it: start() points DISPLAY at it, stop() points DISPLAY
// back. Without Xvfb the shared display is used.
struct PrivateDisplay {
    PrivateXServer server;
    std::string display;
    std::string saved;

    void start();
    void stop();
};

// While it lives, the process has no display: the program's own clipboard record stands in for the
// desktop clipboard, which every other test on the shared display could take over in the meantime.
struct NoDisplay {
    std::string saved;

    NoDisplay();
    ~NoDisplay();
    NoDisplay(const NoDisplay&) = delete;
    NoDisplay& operator=(const NoDisplay&) = delete;
};

}  // namespace folvin::test
