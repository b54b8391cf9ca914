#include "platform/thread_priority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace folvin::platform {

void run_current_thread_in_background() {
    // A nice value of 5: the thread's turns are a third of an ordinary thread's, and an ordinary
    // thread waking on its processor goes first. (The idle class would starve previews for as long
    // as any other program keeps the processors busy.)
    const auto self = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && now >= kBackgroundNice) return;  // a program started nicer stays so
    (void)setpriority(PRIO_PROCESS, self, kBackgroundNice);
}

}  // namespace folvin::platform
