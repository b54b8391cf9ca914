#pragma once
// Counting the system calls by which one thread's allocator grows and shrinks its memory: brk, mmap,
// munmap and mremap, as the kernel sees them (a page fault is no call and is not counted).
//
// How: a seccomp filter on the counted thread hands each of these calls to a listener thread (a user
// notification); the listener adds one to the call's count when the caller is the counted thread and
// lets the call go on unchanged (SECCOMP_USER_NOTIF_FLAG_CONTINUE). The count is raised before the
// call returns, so the counts read between two frames belong to the frames between them. A brk is
// counted as growing or shrinking the heap by the break it asks for against the one asked before.
//
// The price: each counted call waits for the listener (some microseconds), and a filter never comes
// off its thread, so the listener lives as long as the process and every later run of the thread
// pays it. Count in runs of their own, after the timed ones.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace folvin::bench {

struct HeapCalls {
    std::uint64_t brk_grow = 0;    // brk moving the break up
    std::uint64_t brk_shrink = 0;  // brk moving it down (the allocator giving memory back)
    std::uint64_t mmap = 0;        // mmap and mremap
    std::uint64_t munmap = 0;
    std::uint64_t brk() const { return brk_grow + brk_shrink; }
    std::uint64_t all() const { return brk() + mmap + munmap; }
    HeapCalls operator-(const HeapCalls& o) const {
        return {brk_grow - o.brk_grow, brk_shrink - o.brk_shrink, mmap - o.mmap, munmap - o.munmap};
    }
};

class HeapCallCounter {
public:
    // Starts counting the calling thread's calls; none, with the reason in `why_not`, where the system
    // refuses (seccomp user notifications need Linux 5.5, and a sandbox may forbid filters).
    static std::unique_ptr<HeapCallCounter> start_on_this_thread(std::string& why_not) {
        auto c = std::unique_ptr<HeapCallCounter>(new HeapCallCounter);
        c->tid_ = static_cast<std::uint32_t>(::gettid());
        seccomp_notif_sizes sizes{};
        if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
            why_not = std::string("no seccomp user notifications: ") + std::strerror(errno);
            return nullptr;
        }
        // Everything the listener needs is had before the filter is on: a call it made itself while
        // the counted thread waits for it inside the allocator could wait for that thread's lock.
        auto& s = *c->shared_;
        s.request.assign(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)), 0);
        s.response.assign(std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)), 0);
        s.tid = c->tid_;
        // The break as it stands (the C library's own note of it, no call), so that the first brk
        // counted is told up from down.
        s.last_break = reinterpret_cast<std::uintptr_t>(::sbrk(0));
        std::thread listener([shared = c->shared_] { listen(*shared); });

        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_brk, 4, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_munmap, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mremap, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        sock_fprog prog{static_cast<unsigned short>(std::size(filter)), filter};
        int fd = -1;
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
            fd = static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog));
        if (fd < 0) {
            why_not = std::string("no seccomp filter: ") + std::strerror(errno);
            s.fd.store(-2);
            listener.join();
            return nullptr;
        }
        s.fd.store(fd);
        // The filter is the thread's for good, and a call with nobody to answer it would fail: the
        // listener stays for the rest of the process.
        listener.detach();
        return c;
    }

    // The counted thread's calls so far.
    HeapCalls now() const {
        const Shared& s = *shared_;
        return {s.brk_grow.load(), s.brk_shrink.load(), s.mmap.load(), s.munmap.load()};
    }

private:
    struct Shared {
        std::atomic<int> fd{-1};  // -1 not yet, -2 given up
        std::uint32_t tid = 0;
        std::uintptr_t last_break = 0;  // the break the counted thread last asked for (the listener's)
        std::atomic<std::uint64_t> brk_grow{0}, brk_shrink{0}, mmap{0}, munmap{0};
        std::vector<unsigned char> request, response;
    };

    HeapCallCounter() = default;

    static void listen(Shared& s) {
        int fd = -1;
        while ((fd = s.fd.load()) == -1) std::this_thread::yield();
        if (fd < 0) return;
        auto* req = reinterpret_cast<seccomp_notif*>(s.request.data());
        auto* resp = reinterpret_cast<seccomp_notif_resp*>(s.response.data());
        for (;;) {
            std::memset(req, 0, s.request.size());
            if (::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) {
                if (errno == EINTR || errno == ENOENT) continue;  // interrupted, or the caller died meanwhile
                return;
            }
            if (req->pid == s.tid) {
                if (req->data.nr == __NR_brk) {
                    // brk(0) asks where the break is; any other asks for a new one.
                    const auto wanted = static_cast<std::uintptr_t>(req->data.args[0]);
                    if (wanted > s.last_break)
                        ++s.brk_grow;
                    else if (wanted != 0)
                        ++s.brk_shrink;
                    if (wanted != 0) s.last_break = wanted;
                } else if (req->data.nr == __NR_munmap)
                    ++s.munmap;
                else
                    ++s.mmap;
            }
            std::memset(resp, 0, s.response.size());
            resp->id = req->id;
            resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            (void)::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, resp);
        }
    }

    std::uint32_t tid_ = 0;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace folvin::bench
