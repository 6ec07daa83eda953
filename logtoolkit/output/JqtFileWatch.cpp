#include "output/JqtFileWatch.h"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fyrccl {

namespace {

// Counts forks: a child's watch (a copy of its parent's instance) is never
// read, or the two would take each other's reports.
std::atomic<uint64_t> g_forkEra{1};

void AfterForkInChild() { g_forkEra.fetch_add(1, std::memory_order_relaxed); }

bool ForksCounted() {
    static const bool counted = pthread_atfork(nullptr, nullptr, AfterForkInChild) == 0;
    return counted;
}

// A watch hears only what this machine's kernel does: a file system that
// other machines change as well is looked at by name.
bool ChangedOnlyHere(int file) {
    static constexpr unsigned long kShared[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x65735546,  // FUSE
        0x00C36400,  // Ceph
        0x01021997,  // 9P
        0x47504653,  // GPFS
        0x0BD00BD0,  // Lustre
        0x564C,      // NCP
        0x73757245,  // Coda
        0x5346414F,  // AFS
        0x6B414653,  // kAFS
    };
    struct statfs fs {};
    if (fstatfs(file, &fs) != 0) return false;
    for (unsigned long magic : kShared)
        if (static_cast<unsigned long>(fs.f_type) == magic) return false;
    return true;
}

constexpr uint32_t kFileEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB;
constexpr uint32_t kDirEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// Watches every directory of the absolute name below the root (which cannot
// be moved). A link, "." or ".." on the way could change where the name
// leads without moving anything watched: no watch then.
bool WatchDirectories(int fd, const char* name) {
    char path[4096];
    size_t len = std::strlen(name);
    if (name[0] != '/' || len >= sizeof path) return false;
    std::memcpy(path, name, len + 1);
    for (size_t i = 1; i < len; ++i) {
        if (path[i] != '/') continue;
        path[i] = '\0';
        const char* last = std::strrchr(path, '/') + 1;
        struct stat st {};
        bool ok = std::strcmp(last, ".") != 0 && std::strcmp(last, "..") != 0 && *last != '\0' &&
                  lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && inotify_add_watch(fd, path, kDirEvents) >= 0;
        path[i] = '/';
        if (!ok) return false;
    }
    return true;
}

// Completion work of the ring waits for its creator to ask for it, and the
// kernel flags it in the shared rings as soon as it is queued: in the
// call that made the report, before that call returns.
#if defined(IORING_SETUP_DEFER_TASKRUN)
constexpr unsigned kRingSetup = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
#endif

void DropRing(JqtFileWatch* w) {
    if (w->ring == nullptr) return;
    munmap(w->ring, w->ringSize);
    close(w->ringFd);  // cancels the poll
    w->ring = nullptr;
    w->ringFd = 0;
    w->ringSize = 0;
    w->ringFlags = w->cqHead = w->cqTail = nullptr;
}

// Arms a poll of the instance in a new ring; false (and no ring) where the
// kernel has no such ring or refuses it, which leaves the instance to be read.
bool ArmRing(JqtFileWatch* w) {
#if !defined(IORING_SETUP_DEFER_TASKRUN)
    (void)w;
    return false;  // built without the kernel's deferred completion work
#else
    io_uring_params p{};
    p.flags = kRingSetup;
    int fd = static_cast<int>(syscall(__NR_io_uring_setup, 1, &p));
    if (fd < 0) return false;
    // Rings and submission entries, each its own mapping unless the kernel
    // shares one for both rings (all kernels with deferred work do).
    size_t sqSize = p.sq_off.array + p.sq_entries * sizeof(uint32_t);
    size_t cqSize = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    size_t size = sqSize > cqSize ? sqSize : cqSize;
    void* rings = MAP_FAILED;
    if (p.features & IORING_FEAT_SINGLE_MMAP)
        rings = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
    size_t sqesSize = p.sq_entries * sizeof(io_uring_sqe);
    void* sqes = rings == MAP_FAILED ? MAP_FAILED
                                     : mmap(nullptr, sqesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                                            IORING_OFF_SQES);
    bool armed = false;
    if (sqes != MAP_FAILED) {
        auto* base = static_cast<char*>(rings);
        auto* sqe = static_cast<io_uring_sqe*>(sqes);
        std::memset(sqe, 0, sizeof *sqe);
        sqe->opcode = IORING_OP_POLL_ADD;
        sqe->fd = w->fd;
        sqe->poll32_events = POLLIN;
        reinterpret_cast<uint32_t*>(base + p.sq_off.array)[0] = 0;
        __atomic_store_n(reinterpret_cast<uint32_t*>(base + p.sq_off.tail), 1u, __ATOMIC_RELEASE);
        long rc;
        do rc = syscall(__NR_io_uring_enter, fd, 1, 0, 0, nullptr, 0);
        while (rc < 0 && errno == EINTR);
        armed = rc == 1;
        munmap(sqes, sqesSize);
    }
    if (!armed) {
        if (rings != MAP_FAILED) munmap(rings, size);
        close(fd);
        return false;
    }
    auto* base = static_cast<char*>(rings);
    w->ringFd = fd;
    w->ring = rings;
    w->ringSize = size;
    w->ringFlags = reinterpret_cast<const uint32_t*>(base + p.sq_off.flags);
    w->cqHead = reinterpret_cast<const uint32_t*>(base + p.cq_off.head);
    w->cqTail = reinterpret_cast<const uint32_t*>(base + p.cq_off.tail);
    return true;
#endif
}

// Whether the watch's ring holds a report: the poll's completion work is
// queued (flagged), or the poll completed at once for a report that came
// before it was armed.
bool RingReported(const JqtFileWatch* w) {
#if defined(IORING_SETUP_DEFER_TASKRUN)
    if (__atomic_load_n(w->ringFlags, __ATOMIC_ACQUIRE) & IORING_SQ_TASKRUN) return true;
    return __atomic_load_n(w->cqTail, __ATOMIC_ACQUIRE) != __atomic_load_n(w->cqHead, __ATOMIC_RELAXED);
#else
    (void)w;
    return false;
#endif
}

// What JqtFileWatchReported answers instead of the ring, while set.
std::atomic<bool (*)(const JqtFileWatch*)> g_reportedOverride{nullptr};

void Drop(JqtFileWatch* w) {
    if (!w->active) return;
    // A child's copies are closed too: that only drops its references.
    DropRing(w);
    close(w->fd);
    w->fd = 0;
    w->active = 0;
}

}  // namespace

void JqtFileWatchStop(JqtFileWatch* w) {
    if (w == nullptr) return;
    Drop(w);
    w->refused = 0;
}

void JqtFileWatchStart(JqtFileWatch* w, const char* name, int file) {
    if (w == nullptr || w->refused) return;
    Drop(w);
    w->refused = 1;
    // A link as the name itself could be pointed elsewhere unseen.
    struct stat st {};
    if (name == nullptr || file < 0 || lstat(name, &st) != 0 || !S_ISREG(st.st_mode) || !ChangedOnlyHere(file) ||
        !ForksCounted())
        return;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    // The open file itself, whatever its name leads to by now.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
    if (inotify_add_watch(fd, self, kFileEvents) < 0 || !WatchDirectories(fd, name)) {
        close(fd);
        return;
    }
    w->fd = fd;
    w->active = 1;
    w->refused = 0;
    w->forkEra = g_forkEra.load(std::memory_order_relaxed);
    // After the watches: a report that came before the poll is armed makes
    // the instance readable, and the poll completes at once.
    ArmRing(w);
}

bool JqtFileWatchReported(const JqtFileWatch* w) {
    if (auto reported = g_reportedOverride.load(std::memory_order_acquire)) return reported(w);
    if (w == nullptr || !w->active || w->ring == nullptr) return false;
    if (w->forkEra != g_forkEra.load(std::memory_order_relaxed)) return false;
    return RingReported(w);
}

void JqtFileWatchReportedSet(bool (*reported)(const JqtFileWatch*)) {
    g_reportedOverride.store(reported, std::memory_order_release);
}

bool JqtFileWatchQuiet(JqtFileWatch* w) {
    if (w == nullptr || !w->active) return false;
    if (w->forkEra != g_forkEra.load(std::memory_order_relaxed)) return false;
    if (w->ring != nullptr) return !RingReported(w);
    alignas(inotify_event) char events[sizeof(inotify_event) + 256];
    int saved = errno;
    ssize_t got;
    do got = read(w->fd, events, sizeof events);
    while (got < 0 && errno == EINTR);
    bool quiet = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    errno = saved;
    return quiet;
}

}  // namespace fyrccl
