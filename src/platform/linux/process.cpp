#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace folvin::platform {

bool start_program(const std::filesystem::path& program) {
    pid_t pid = 0;
    std::string path = program.native();
    char* argv[] = {path.data(), nullptr};
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

}  // namespace folvin::platform
