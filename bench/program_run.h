#pragma once
// The real program started by a benchmark: private HOME and XDG folders under one root, standard
// output and the error stream into files of the caller's choice (dropped unless given).
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace folvin::bench {

// Starts `program` with the arguments; HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME are
// root/home, root/config, root/data and root/cache. The pid, or -1.
inline pid_t spawn_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& root, const std::filesystem::path& err = "/dev/null",
                           const std::filesystem::path& out = "/dev/null") {
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
    for (const char* k : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        std::erase_if(env_s, [k](const std::string& s) { return s.starts_with(std::string(k) + "="); });
    env_s.push_back("HOME=" + (root / "home").string());
    env_s.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    env_s.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env_s.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// A process's CPU time so far (all its threads, those that ended included, user and system), in
// milliseconds at the clock-tick grain; 0 when it cannot be read.
inline double process_cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string s((std::istreambuf_iterator<char>(in)), {});
    const auto close = s.rfind(')');
    if (close == std::string::npos || close + 2 > s.size()) return 0;
    std::vector<std::string> f;
    std::string cur;
    for (char c : s.substr(close + 2)) {
        if (c == ' ') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Fields 14 and 15 (utime, stime) are 11 and 12 after the state field.
    if (f.size() < 13) return 0;
    const double ticks = std::stod(f[11]) + std::stod(f[12]);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace folvin::bench
