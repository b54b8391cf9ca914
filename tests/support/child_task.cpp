#include "support/child_task.h"

#include <spawn.h>
#include <unistd.h>

#include <map>
#include <string_view>

extern char** environ;

namespace folvin::test {
namespace {

constexpr std::string_view kFlag = "--folvin-child-task=";

std::map<std::string, ChildTask>& tasks() {
    static std::map<std::string, ChildTask> t;
    return t;
}

}  // namespace

RegisterChildTask::RegisterChildTask(const char* name, ChildTask task) { tasks()[name] = task; }

pid_t spawn_child_task(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> words{"/proc/self/exe", std::string(kFlag) + name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

std::optional<int> run_child_task_if_asked(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view first = argv[1];
    if (!first.starts_with(kFlag)) return std::nullopt;
    const auto it = tasks().find(std::string(first.substr(kFlag.size())));
    if (it == tasks().end()) return 127;
    return it->second(std::vector<std::string>(argv + 2, argv + argc));
}

}  // namespace folvin::test
