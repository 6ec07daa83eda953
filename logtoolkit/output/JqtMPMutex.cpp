#include "output/JqtMPMutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>

namespace fyrccl {

namespace {

constexpr uint32_t kReady = 0x4A515431;  // "JQT1": the mutex in the segment is initialised

struct Segment {
    std::atomic<uint32_t> ready;
    pthread_mutex_t mutex;
    // Holds so far, counted by each holder as it gets the mutex: a waiter
    // times the present hold from when it first saw its number, and stops
    // trying once that lasts longer than a record takes.
    std::atomic<uint64_t> holds;
    // The file (device and inode) the last holder wrote and where it ended
    // after that record; read and written by the holder only. Inode 0:
    // unknown.
    uint64_t endDevice;
    uint64_t endInode;
    uint64_t end;
};

bool ShmName(int32_t key, char* buffer, size_t size) {
    char name[256];
    if (!JqtMPMutexName(key, name, sizeof name)) return false;
    int n = std::snprintf(buffer, size, "/%s", name);
    return n > 0 && static_cast<size_t>(n) < size;
}

CxError InitMutex(Segment* s) {
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc == 0) rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (rc == 0) rc = pthread_mutex_init(&s->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) return CxErrorSystem(rc);
    s->ready.store(kReady, std::memory_order_release);
    return CxErrorOk();
}

int64_t MonotonicMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Takes the file lock of the object, waiting at most waitMillis: 0 or the
// error number (ETIMEDOUT once the wait is over). Its holder is initialising
// the segment, which takes no time; one that keeps it (stopped, or some
// other program of this user's) must not hold the logging call for ever.
int LockForInit(int fd, int32_t waitMillis) {
    const int64_t deadline = MonotonicMillis() + (waitMillis < 0 ? 0 : waitMillis);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        if (MonotonicMillis() >= deadline) return ETIMEDOUT;
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

struct JqtMPMutex {
    Segment* segment;  // shared mapping
};

bool JqtMPMutexName(int32_t key, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    int n = std::snprintf(buffer, size, "JQT_SEM_KEY_%d", key);
    return n > 0 && n <= 255 && static_cast<size_t>(n) < size;
}

CxError JqtMPMutexOpen(int32_t key, JqtMPMutex** mutex, int32_t waitMillis) {
    if (mutex == nullptr) return CxErrorRuntime(EINVAL);
    *mutex = nullptr;
    char name[260];
    if (!ShmName(key, name, sizeof name)) return CxErrorRuntime(ENAMETOOLONG);
    int fd = shm_open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return CxErrorRuntime(errno);
    // Whoever comes first initialises the segment; the file lock keeps two
    // first comers apart and goes away by itself if its holder dies, and it
    // is waited for no longer than the mutex would be. The object is known
    // to be ours before its lock is waited for: somebody else's object of
    // that name (its contents cannot be trusted) could be held locked for
    // ever.
    CxError result = CxErrorOk();
    Segment* s = nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        result = CxErrorRuntime(errno);
    } else if (!S_ISREG(st.st_mode)) {
        result = CxErrorRuntime(EINVAL);
    } else if (st.st_uid != geteuid()) {
        result = CxErrorRuntime(EACCES);
    } else if (int rc = LockForInit(fd, waitMillis); rc != 0) {
        result = CxErrorRuntime(rc);
    } else if (int rc = posix_fallocate(fd, 0, sizeof(Segment)); rc != 0) {
        // The segment's memory is taken now, not at the first touch of the
        // mapping: with the shared memory file system full, that touch
        // would end the process with SIGBUS instead of failing here.
        result = CxErrorRuntime(rc);
    } else {
        void* map = mmap(nullptr, sizeof(Segment), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            result = CxErrorRuntime(errno);
        } else {
            s = static_cast<Segment*>(map);
            // A creator that died before finishing left it unmarked.
            if (s->ready.load(std::memory_order_acquire) != kReady) result = InitMutex(s);
        }
    }
    flock(fd, LOCK_UN);
    close(fd);
    if (!CxErrorIsOk(result)) {
        if (s != nullptr) munmap(s, sizeof(Segment));
        return result;
    }
    auto* m = new (std::nothrow) JqtMPMutex{s};
    if (m == nullptr) {
        munmap(s, sizeof(Segment));
        return CxErrorRuntime(ENOMEM);
    }
    *mutex = m;
    return CxErrorOk();
}

namespace {

JqtMPLockOutcome Outcome(pthread_mutex_t* m, int rc) {
    switch (rc) {
        case 0:
            return JqtMPLockOutcome::kOwned;
        case EOWNERDEAD:
            // Ours now; mark it usable again for everybody after us.
            pthread_mutex_consistent(m);
            return JqtMPLockOutcome::kAbandoned;
        case ETIMEDOUT:
            return JqtMPLockOutcome::kTimedOut;
        default:
            return JqtMPLockOutcome::kFailed;
    }
}

// Tries a while before sleeping: a record holds the mutex for a size check
// and a write, far shorter than putting a process to sleep and waking it
// (which also costs the holder a system call at its release). A waiter
// keeps trying while the holds change hands at a record's pace. A hold that
// already lasted several records' time belongs to a holder that lost its
// processor (or is rolling the file): trying on would only take processor
// time from it, so the waiter sleeps then, and after trying for a while in
// any case.
constexpr uint64_t kRunningHold = 13000;  // in Now's units: a few microseconds
constexpr uint64_t kSpinLimit = 50000;    // ten to fifty microseconds

// A cheap clock for a waiter's own timing, in ticks of a few hundred
// picoseconds (the time-stamp counter) or in nanoseconds.
uint64_t Now() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_ia32_rdtsc();
#else
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
#endif
}

JqtMPLockOutcome Had(Segment* s, int rc) {
    // Only the holder counts, so a plain increment will do.
    if (rc == 0 || rc == EOWNERDEAD)
        s->holds.store(s->holds.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return Outcome(&s->mutex, rc);
}

// The owner word of the C library's mutex: 0 while nobody holds it. Where
// it cannot be read, every look is a try.
bool LooksHeld(pthread_mutex_t* m) {
#if defined(__GLIBC__)
    return __atomic_load_n(&m->__data.__lock, __ATOMIC_RELAXED) != 0;
#else
    (void)m;
    return false;
#endif
}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

JqtMPLockOutcome JqtMPMutexLock(JqtMPMutex* mutex, int32_t waitMillis) {
    if (mutex == nullptr) return JqtMPLockOutcome::kFailed;
    Segment* s = mutex->segment;
    pthread_mutex_t* m = &s->mutex;
    int rc = pthread_mutex_trylock(m);
    if (rc != EBUSY) return Had(s, rc);
    const uint64_t start = Now();
    uint64_t hold = s->holds.load(std::memory_order_relaxed), holdSeen = start;
    for (;;) {
        Pause();
        // Tried only when it looks free: a try claims the mutex's cache line
        // and so slows its holder, a look shares it.
        if (!LooksHeld(m)) {
            rc = pthread_mutex_trylock(m);
            if (rc != EBUSY) return Had(s, rc);
        }
        uint64_t now = Now(), present = s->holds.load(std::memory_order_relaxed);
        if (present != hold) {
            hold = present;
            holdSeen = now;
        }
        if (now - holdSeen > kRunningHold || now - start > kSpinLimit) break;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    int64_t ns = deadline.tv_nsec + static_cast<int64_t>(waitMillis < 0 ? 0 : waitMillis) * 1000000;
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000);
    do rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
    while (rc == EINTR);
    return Had(s, rc);
}

void JqtMPMutexUnlock(JqtMPMutex* mutex) {
    if (mutex != nullptr) pthread_mutex_unlock(&mutex->segment->mutex);
}

bool JqtMPMutexKnownEnd(const JqtMPMutex* mutex, uint64_t device, uint64_t inode, uint64_t* end) {
    if (mutex == nullptr || inode == 0) return false;
    const Segment* s = mutex->segment;
    if (s->endInode != inode || s->endDevice != device) return false;
    *end = s->end;
    return true;
}

void JqtMPMutexSetEnd(JqtMPMutex* mutex, uint64_t device, uint64_t inode, uint64_t end) {
    if (mutex == nullptr) return;
    Segment* s = mutex->segment;
    s->endDevice = device;
    s->endInode = inode;
    s->end = inode != 0 ? end : 0;
}

void JqtMPMutexClose(JqtMPMutex* mutex) {
    if (mutex == nullptr) return;
    munmap(mutex->segment, sizeof(Segment));
    delete mutex;
}

void JqtMPMutexUnlink(int32_t key) {
    char name[260];
    if (ShmName(key, name, sizeof name)) shm_unlink(name);
}

}  // namespace fyrccl
