#pragma once
// A fresh HOME with its own XDG folders, desktop folder and PATH for one test, put back when dropped;
// and a snapshot of every file below it (contents, and link targets) to compare before and after.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace folvin::test {

struct IsolatedHome {
    TempDir root;
    std::filesystem::path home, data, config, desktop;
    std::map<std::string, std::optional<std::string>> saved;

    IsolatedHome() {
        home = root.path / "home";
        data = home / ".local" / "share";
        config = home / ".config";
        desktop = home / "Desktop";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(desktop);
        set("HOME", home.native());
        set("XDG_DATA_HOME", data.native());
        set("XDG_CONFIG_HOME", config.native());
        set("PATH", "/usr/local/bin:/usr/bin:/bin");
    }
    ~IsolatedHome() {
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;

    void set(const std::string& name, const std::string& value) {
        if (!saved.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // Every regular file and link below the home folder: its contents, or "-> target".
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (auto it = std::filesystem::recursive_directory_iterator(home); it != std::filesystem::end(it); ++it) {
            const auto& p = it->path();
            const std::string rel = std::filesystem::relative(p, home).native();
            if (it->is_symlink()) out[rel] = "-> " + std::filesystem::read_symlink(p).native();
            else if (it->is_regular_file()) out[rel] = read_file(p);
        }
        return out;
    }
};

}  // namespace folvin::test
