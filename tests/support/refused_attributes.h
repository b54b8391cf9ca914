#pragma once
// A file system that keeps no modes or owners, as a FAT image mounted through FUSE is, stood in for
// by a small preloaded library (support/refused_attributes_shim.cpp, built beside the tests): a child
// task (support/child_task.h) started with refusing_environment() finds every chmod, fchmod,
// fchmodat, lchmod (and with owners, chown, fchown, lchown, fchownat) of anything under the folder
// failing with the chosen error.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace folvin::test {

struct RefusedAttributes {
    std::filesystem::path under;  // the folder whose contents refuse them
    int error = ENOSYS;
    bool modes = true;
    bool owners = true;
};

inline std::filesystem::path refused_attributes_shim() {
    return std::filesystem::path(FOLVIN_BINARY_DIR) / "tests" / "libfolvin_refused_attributes.so";
}

// The variables to add to a child task's environment.
inline std::vector<std::string> refusing_environment(const RefusedAttributes& r) {
    std::string calls = r.modes && r.owners ? "modes,owners" : r.modes ? "modes" : r.owners ? "owners" : "";
    // A sanitised build's runtime would insist on coming before the preloaded library.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    return {"LD_PRELOAD=" + refused_attributes_shim().string(),
            "FOLVIN_REFUSE_UNDER=" + r.under.string(),
            "FOLVIN_REFUSE_ERRNO=" + std::to_string(r.error),
            "FOLVIN_REFUSE_CALLS=" + calls,
            "ASAN_OPTIONS=" + asan_options};
}

}  // namespace folvin::test
