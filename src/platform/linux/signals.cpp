#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

#include "platform/thread_name.h"

namespace folvin::platform {

namespace {

// [0] is read by "signal-wait", [1] written by the handler. Both close on exec.
int g_pipe[2] = {-1, -1};
std::once_flag g_install_once;
bool g_installed = false;

extern "C" void on_quit_signal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe means plenty of signals are already waiting to be read.
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool install_quit_signal_handlers() {
    std::call_once(g_install_once, [] {
        if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
        // Only the writing end must never block inside the handler.
        ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
        struct sigaction sa {};
        sa.sa_handler = on_quit_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        g_installed = ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
    });
    return g_installed;
}

int wait_quit_signal() {
    for (;;) {
        unsigned char byte = 0;
        ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return 0;  // the pipe is gone: nothing more will arrive
    }
}

void die_by_signal(int sig) {
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);  // only when the default action did not end the process
}

void signal_wait_main(const SignalWaitSteps& steps) {
    bool quitting = false;
    for (;;) {
        int sig = steps.next_signal();
        if (sig == 0) return;
        if (quitting) {
            steps.die(sig);
            continue;
        }
        quitting = true;
        // A loop that has ended already is on its way out: nothing more to ask.
        steps.request_quit();
    }
}

bool start_signal_wait_thread(LoopProxy proxy) {
    return spawn_named_thread("signal-wait", [proxy = std::move(proxy)] {
        SignalWaitSteps steps;
        steps.next_signal = [] { return wait_quit_signal(); };
        steps.request_quit = [&proxy] { (void)proxy.request_quit(); };
        steps.die = [](int sig) { die_by_signal(sig); };
        signal_wait_main(steps);
    });
}

}  // namespace folvin::platform
