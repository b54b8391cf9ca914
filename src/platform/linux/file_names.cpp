// Linux name rules: the kernel refuses only "/" and NUL in a name, the names "." and "..", and names
// longer than NAME_MAX (255) bytes. File systems made for Windows refuse more, and fold case: FAT and
// exFAT through the kernel's drivers (told by their types), through FUSE (fusefat names itself in the
// mount table; exfat-fuse mounts as "fuseblk", and what its device holds is told as any user can learn
// it: platform::device_file_system).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <climits>
#include <map>
#include <mutex>
#include <string>

#include "base/utf8.h"
#include "platform/file_names.h"
#include "platform/mounts.h"

namespace folvin::platform {

namespace {

constexpr unsigned long kMsdosMagic = 0x4d44;
constexpr unsigned long kExfatMagic = 0x2011BAB0;
constexpr unsigned long kFuseMagic = 0x65735546;

constexpr NameRules kFat{true, false, true, "FAT"};
constexpr NameRules kFusefat{true, true, true, "FAT"};
constexpr NameRules kExfat{true, false, true, "exFAT"};

NameRules rules_of_type(std::string_view type) {
    if (type == "exfat") return kExfat;
    if (type == "vfat" || type == "msdos") return kFat;
    return {};
}

NameRules rules_of_fuse_mount(dev_t dev) {
    const auto mount = mount_of_device(dev);
    if (!mount) return {};
    const auto& [type, source] = *mount;
    // "fuse.<program>", or "fuseblk.<program>" for a device's, where the program names itself.
    const std::size_t dot = type.find('.');
    const std::string_view kind = std::string_view(type).substr(0, dot);
    const std::string_view program = dot == std::string::npos ? std::string_view() : std::string_view(type).substr(dot + 1);
    if (program == "fusefat") return kFusefat;
    if (program.find("exfat") != std::string_view::npos) return kExfat;
    // A device's mount whose program did not name itself (exfat-fuse, ntfs-3g): what the device holds.
    if (kind == "fuseblk" && program.empty()) {
        const auto held = device_file_system(source);
        return held ? rules_of_type(*held) : NameRules{};
    }
    return {};
}

// The rules of FUSE mounts by device, kept while the mount table stays as it is (a change of it makes
// /proc/self/mountinfo readable with an exceptional condition).
struct FuseRulesCache {
    std::mutex mutex;
    int table = -1;
    std::map<dev_t, NameRules> by_device;

    NameRules rules(dev_t dev) {
        std::lock_guard lock(mutex);
        if (table < 0) table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (table >= 0) {
            pollfd p{table, POLLPRI, 0};
            // The poll that tells of a change takes it.
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR))) by_device.clear();
        } else {
            by_device.clear();  // no way to hear of changes: asked every time
        }
        if (auto it = by_device.find(dev); it != by_device.end()) return it->second;
        const NameRules r = rules_of_fuse_mount(dev);
        by_device[dev] = r;
        return r;
    }
};

FuseRulesCache& fuse_rules_cache() {
    static FuseRulesCache cache;
    return cache;
}

}  // namespace

std::optional<NameProblem> file_name_problem(std::string_view name) {
    if (name.empty()) return NameProblem{NameProblemKind::empty};
    if (name == "." || name == "..") return NameProblem{NameProblemKind::dot_name};
    for (const char c : name)
        if (c == '/' || c == '\0') return NameProblem{NameProblemKind::character, static_cast<char32_t>(c)};
    if (name.size() > NAME_MAX) return NameProblem{NameProblemKind::too_long, 0, NAME_MAX};
    return std::nullopt;
}

NameRules name_rules_at(const std::filesystem::path& folder) {
    struct statfs sf;
    struct stat st;
    const char* at = folder.empty() ? "." : folder.c_str();
    if (::statfs(at, &sf) != 0 || ::stat(at, &st) != 0) return {};
    switch (static_cast<unsigned long>(sf.f_type)) {
        case kMsdosMagic: return kFat;
        case kExfatMagic: return kExfat;
        case kFuseMagic: return fuse_rules_cache().rules(st.st_dev);
        default: return {};
    }
}

std::optional<NameProblem> file_name_problem(std::string_view name, const NameRules& rules) {
    auto problem = file_name_problem(name);
    if (!problem && rules.windows_characters) {
        // The Windows characters and trailing characters; reserved device names are names there.
        problem = windows_file_name_problem(name);
        if (problem && problem->kind == NameProblemKind::device_name) problem.reset();
        if (!problem && !base::is_valid_utf8(name)) problem = NameProblem{NameProblemKind::character, 0xFFFD};
    }
    if (!problem && rules.ascii_only) {
        for (std::size_t pos = 0; pos < name.size();) {
            const std::size_t at = pos;
            const char32_t c = base::decode_utf8(name, pos);
            if (static_cast<unsigned char>(name[at]) >= 0x80) {
                problem = NameProblem{NameProblemKind::character, c};
                break;
            }
        }
    }
    if (problem && (rules.windows_characters || rules.ascii_only) && !file_name_problem(name))
        problem->file_system = rules.file_system;
    return problem;
}

}  // namespace folvin::platform
