// Folder change events through inotify (one queue, a watch per folder), with an eventfd to cut a
// wait short.
#include "platform/folder_events.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace folvin::platform {

namespace {

// Names added, removed or renamed, and the folder itself removed or moved.
constexpr std::uint32_t NAMES = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Items written to (also while a writer keeps them open) or touched: their rows' size, time or kind
// may differ now. Reading an item changes nothing here (no access or open events).
constexpr std::uint32_t CONTENTS = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
constexpr std::uint32_t WATCHED = NAMES | CONTENTS | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

std::expected<FolderEvents, std::string> FolderEvents::create() {
    FolderEvents e;
    e.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (e.fd < 0) return std::unexpected(std::string("inotify_init1: ") + std::strerror(errno));
    e.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (e.wake_fd < 0) return std::unexpected(std::string("eventfd: ") + std::strerror(errno));
    return e;
}

FolderEvents::FolderEvents(FolderEvents&& other) noexcept
    : fd(std::exchange(other.fd, -1)), wake_fd(std::exchange(other.wake_fd, -1)) {}

FolderEvents& FolderEvents::operator=(FolderEvents&& other) noexcept {
    if (this != &other) {
        this->~FolderEvents();
        fd = std::exchange(other.fd, -1);
        wake_fd = std::exchange(other.wake_fd, -1);
    }
    return *this;
}

FolderEvents::~FolderEvents() {
    if (fd >= 0) ::close(fd);
    if (wake_fd >= 0) ::close(wake_fd);
}

std::optional<int> FolderEvents::watch(const std::filesystem::path& folder) {
    if (fd < 0) return std::nullopt;
    const int wd = ::inotify_add_watch(fd, folder.c_str(), WATCHED);
    if (wd < 0) return std::nullopt;
    return wd;
}

void FolderEvents::unwatch(int id) {
    if (id >= 0 && fd >= 0) (void)::inotify_rm_watch(fd, id);
}

namespace {

// Waits until one of `fds` is ready or the timeout passes (none: no limit), across signals; how many
// are ready.
int poll_ready(pollfd* fds, nfds_t count, std::optional<std::chrono::milliseconds> timeout) {
    const int ms = timeout ? static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout->count())) : -1;
    int n;
    do {
        n = ::poll(fds, count, ms);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Takes the interrupts written to the wake-up counter.
void take_interrupts(int wake_fd) {
    std::uint64_t count = 0;
    (void)!::read(wake_fd, &count, sizeof count);
}

}  // namespace

FolderEvents::Seen FolderEvents::wait(std::optional<std::chrono::milliseconds> timeout, std::map<int, Changes>& into) {
    // A zero timeout takes what is queued now: the queue (which never blocks) is read at once.
    if (!timeout || timeout->count() > 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (poll_ready(fds, 2, timeout) <= 0) return Seen::nothing;
        if (fds[1].revents & POLLIN) {
            take_interrupts(wake_fd);
            return Seen::interrupted;
        }
    }
    Seen seen = Seen::nothing;
    alignas(inotify_event) char buffer[16 * 1024];
    for (bool more = true; more;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        // A read that left room for another event emptied the queue (one that comes later rings the
        // next wait): no read only to hear that nothing is left.
        more = static_cast<std::size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 > sizeof buffer;
        for (ssize_t at = 0; at < got;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                seen = Seen::lost;
                continue;
            }
            if (seen != Seen::lost) seen = Seen::changes;
            Changes& c = into[ev->wd];
            // IN_IGNORED: the folder went (or its file system was unmounted), and its watch with it.
            // IN_MOVE_SELF: the watch follows the folder to its new place, away from the path watched.
            if (ev->mask & (IN_IGNORED | IN_MOVE_SELF)) c.ended = true;
            if (ev->mask & (NAMES | IN_IGNORED)) c.names = true;
            const char* name = ev->len ? ev->name : "";
            // Events of the folder itself carry no name; of its items, the item's.
            if (!*name) {
                if (ev->mask & IN_ATTRIB) c.attributes = true;
                continue;
            }
            if (c.many) continue;
            // A move within the folder: its two halves share a cookie.
            if (ev->mask & IN_MOVED_FROM) {
                c.moved_out[ev->cookie] = name;
            } else if (ev->mask & IN_MOVED_TO) {
                if (auto it = c.moved_out.find(ev->cookie); it != c.moved_out.end()) {
                    c.renamed.emplace_back(std::move(it->second), name);
                    c.moved_out.erase(it);
                }
            }
            if (ev->mask & (CONTENTS | NAMES)) {
                c.items.emplace(name);
                if (c.items.size() > MAX_ITEMS) {
                    c.items.clear();
                    c.renamed.clear();
                    c.moved_out.clear();
                    c.many = true;
                }
            }
        }
    }
    return seen;
}

FolderEvents::Seen FolderEvents::sleep(std::chrono::milliseconds timeout) const {
    pollfd p{wake_fd, POLLIN, 0};
    if (poll_ready(&p, 1, timeout) <= 0) return Seen::nothing;
    take_interrupts(wake_fd);
    return Seen::interrupted;
}

void FolderEvents::interrupt() const {
    const std::uint64_t one = 1;
    if (wake_fd >= 0) (void)!::write(wake_fd, &one, sizeof one);
}

bool changes_escape_events(const std::filesystem::path& folder) {
    struct statfs sf;
    if (::statfs(folder.c_str(), &sf) != 0) return true;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case 0x6969:      // nfs
        case 0x517b:      // smb
        case 0xff534d42:  // cifs
        case 0xfe534d42:  // smb2
        case 0x65735546:  // fuse (sshfs, rclone, gvfs and the like)
        case 0x01021997:  // 9p
        case 0x00c36400:  // ceph
        case 0x5346414f:  // afs
        case 0x6b414653:  // kafs
        case 0x73757245:  // coda
        case 0x564c:      // ncp
        case 0x47504653:  // gpfs
        case 0x0bd00bd0:  // lustre
        case 0x7461636f:  // ocfs2
        case 0x01161970:  // gfs2
            return true;
        default:
            return false;
    }
}

}  // namespace folvin::platform
