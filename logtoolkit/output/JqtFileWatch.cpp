#include "output/JqtFileWatch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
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

void Drop(JqtFileWatch* w) {
    if (!w->active) return;
    // A child's copy is closed too: that only drops its reference.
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
}

bool JqtFileWatchQuiet(JqtFileWatch* w) {
    if (w == nullptr || !w->active) return false;
    if (w->forkEra != g_forkEra.load(std::memory_order_relaxed)) return false;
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
