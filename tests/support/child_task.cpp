/*
 * Runs a named test task in a new process of the same binary. The parent passes the name behind a
 * flag in argv[1] and the task's arguments after it; the child's entry finds that flag, looks the
 * name up among the registered tasks and answers the task's status.
 */
#include "support/child_task.h"

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string_view>

extern char** environ;

namespace folvin::test {
namespace {

constexpr std::string_view kFlag = "--folvin-child-task=";

// A function-local static is built on first use, so registrations from other files' static
// initialisers find the map ready.
std::map<std::string, ChildTask>& tasks() {
    static std::map<std::string, ChildTask> t;
    return t;
}

}  // namespace

RegisterChildTask::RegisterChildTask(const char* name, ChildTask task) { tasks()[name] = task; }

pid_t spawn_child_task(const std::string& name, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
    std::vector<std::string> words{"/proc/self/exe", std::string(kFlag) + name};
    words.insert(words.end(), args.begin(), args.end());
    // argv points into the strings of words, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> added = environment;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        const std::string_view var = *e;
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& a) {
            const auto eq = a.find('=');
            // Only the names before "=" are compared: an added "HOME=/x" drops the inherited HOME.
            return var.substr(0, var.find('=')) == std::string_view(a).substr(0, eq);
        });
        if (!replaced) envp.push_back(*e);
    }
    for (std::string& a : added) envp.push_back(a.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

std::optional<int> run_child_task_if_asked(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view first = argv[1];
    if (!first.starts_with(kFlag)) return std::nullopt;
    const auto it = tasks().find(std::string(first.substr(kFlag.size())));
    // An unknown name still ends the child with 127 instead of running the whole test suite.
    if (it == tasks().end()) return 127;
    return it->second(std::vector<std::string>(argv + 2, argv + argc));
}

}  // namespace folvin::test
