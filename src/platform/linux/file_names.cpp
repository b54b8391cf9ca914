// Linux name rules: the kernel refuses only "/" and NUL in a name, the names "." and "..", and names
// longer than NAME_MAX (255) bytes. File systems made for Windows refuse more, and fold case: FAT and
// exFAT through the kernel's drivers (told by their types), through FUSE (fusefat names itself in the
// mount table; exfat-fuse mounts as "fuseblk", whose device's boot sector says what it holds).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>
#include <string>

#include "base/utf8.h"
#include "platform/file_names.h"
#include "platform/mounts.h"
#include "platform/linux/small_texts.h"

namespace folvin::platform {

namespace {

constexpr unsigned long kMsdosMagic = 0x4d44;
constexpr unsigned long kExfatMagic = 0x2011BAB0;
constexpr unsigned long kFuseMagic = 0x65735546;

constexpr NameRules kFat{true, false, true, "FAT"};
constexpr NameRules kFusefat{true, true, true, "FAT"};
constexpr NameRules kExfat{true, false, true, "exFAT"};

// What a block device holds, by its boot sector: exFAT and FAT name themselves there.
NameRules rules_of_device(const std::string& device) {
    if (!device.starts_with("/dev/")) return {};
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    char sector[512] = {};
    const ssize_t got = ::pread(fd, sector, sizeof sector, 0);
    ::close(fd);
    if (got < 90) return {};
    const std::string_view s(sector, static_cast<std::size_t>(got));
    if (s.substr(3, 8) == "EXFAT   ") return kExfat;
    if (s.substr(54, 5) == "FAT12" || s.substr(54, 5) == "FAT16" || s.substr(82, 5) == "FAT32") return kFat;
    return {};
}

NameRules rules_of_fuse_mount(dev_t dev) {
    const auto mount = mount_of_device(dev);
    if (!mount) return {};
    const auto& [type, source] = *mount;
    if (type == "fuse.fusefat") return kFusefat;
    if (type.starts_with("fuse.") && type.find("exfat") != std::string::npos) return kExfat;
    if (type == "fuseblk") return rules_of_device(source);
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
