#pragma once
// Work a test runs in a fresh process of its own test binary. A plain fork of a test process that
// already runs threads (thread pools, GIO) can hang in the child on a lock another thread held at the
// fork; a new process started from the binary has no such locks. The child keeps the parent's
// environment, so its HOME and XDG folders are the parent's private ones.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace folvin::test {

// A task gets its arguments and answers the child's exit status.
using ChildTask = int (*)(const std::vector<std::string>& args);

// Registers a task under a name (at static initialisation, in the test file that uses it).
struct RegisterChildTask {
    RegisterChildTask(const char* name, ChildTask task);
};

// Starts this binary again to run the named task with the arguments; the child's pid, or -1.
// `environment` ("NAME=value") is added to the parent's, replacing variables of the same names.
pid_t spawn_child_task(const std::string& name, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {});

// Called first by the test entry: when this process was started for a task, runs it and answers its
// exit status; none otherwise.
std::optional<int> run_child_task_if_asked(int argc, char** argv);

}  // namespace folvin::test
