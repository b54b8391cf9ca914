#pragma once
// A file system that keeps no modes or owners, as a FAT image mounted through FUSE is, stood in for
// by a small preloaded library (support/refused_attributes_shim.cpp, built beside the tests): a child
// task (support/child_task.h) started with refusing_environment() finds every chmod, fchmod,
// fchmodat, lchmod (and with owners, chown, fchown, lchown, fchownat) of anything under the folder
// failing with the chosen error, or with `ignored_modes` succeeding and leaving the mode 0777 (as
// exFAT through FUSE does). With `renames` the folder also has no no-replace rename, as FAT and exFAT
// through FUSE have none: renameat2 with RENAME_NOREPLACE answers EINVAL, link and linkat EPERM, and
// a rename over a folder EPERM (as fusefat answers).
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace folvin::test {

struct RefusedAttributes {
    std::filesystem::path under;  // the folder whose contents refuse them
    int error = ENOSYS;
    bool modes = true;
    bool owners = true;
    bool renames = false;
    bool ignored_modes = false;
};

// As FAT through FUSE answers (fusefat): modes and owners refused with ENOSYS, no no-replace rename.
inline RefusedAttributes fat_stick(const std::filesystem::path& under) { return {under, ENOSYS, true, true, true, false}; }
// As exFAT through FUSE answers (exfat-fuse): every mode kept as 0777, owners refused with EPERM, no
// no-replace rename.
inline RefusedAttributes exfat_stick(const std::filesystem::path& under) { return {under, EPERM, false, true, true, true}; }

inline std::filesystem::path refused_attributes_shim() {
    return std::filesystem::path(FOLVIN_BINARY_DIR) / "tests" / "libfolvin_refused_attributes.so";
}

// The variables to add to a child task's environment.
inline std::vector<std::string> refusing_environment(const RefusedAttributes& r) {
    std::string calls;
    for (auto [on, token] : {std::pair{r.modes, "modes"}, {r.owners, "owners"}, {r.renames, "renames"},
                             {r.ignored_modes, "ignored-modes"}})
        if (on) calls += (calls.empty() ? "" : ",") + std::string(token);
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
