#include "win/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace {

// `own`: the file must be this user's. `nofollow`: a link in the last place
// is not followed (ELOOP).
int open_regular(const char* path, int flags, mode_t mode, bool own, bool nofollow) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return -1;
  }
  const bool truncate = (flags & O_TRUNC) != 0;
  // Non-blocking, so that a FIFO without a peer answers at once; truncation
  // waits until the file is known to be one that may be cut.
  int fd = ::open(path, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (nofollow ? O_NOFOLLOW : 0), mode);
  if (fd < 0) return -1;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR;
  else if (!S_ISREG(st.st_mode))
    err = EINVAL;
  else if (own && st.st_uid != geteuid())
    err = EPERM;
  else if (truncate && ::ftruncate(fd, 0) != 0)
    err = errno;
  if (err == 0) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) err = errno;
  }
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool IsOwnLink(const struct stat& link) { return link.st_uid == geteuid() || link.st_uid == 0; }

// 0 when nobody else can replace a name in the directory `dir`: it is this
// user's or root's (its owner may always make it writable and swap the
// name) and not writable by others, unless sticky. EPERM, EACCES, or the
// errno of the look.
int DirectoryClosed(const std::string& dir) {
  struct stat d {};
  if (::stat(dir.c_str(), &d) != 0) return errno;
  if (d.st_uid != geteuid() && d.st_uid != 0) return EPERM;
  if ((d.st_mode & S_IWOTH) != 0 && (d.st_mode & S_ISVTX) == 0) return EACCES;
  return 0;
}

// DirectoryClosed for every directory on the way to the name `path`, from
// the root down: whoever may rename any of them can put another tree, and
// so another file, under the name.
int PathClosed(const char* path) {
  std::string name = path;
  if (name.front() != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return errno;
    name = std::string(cwd) + "/" + name;
    std::free(cwd);
  }
  for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    if (int rc = DirectoryClosed(slash == 0 ? "/" : name.substr(0, slash))) return rc;
  }
  return 0;
}

}  // namespace

bool win::IsLinkOfAnotherUser(const char* path) {
  struct stat st {};
  return path != nullptr && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && !IsOwnLink(st);
}

int win::ReplacementMode(const char* path, mode_t fallback, mode_t* mode) {
  *mode = fallback;
  struct stat st {};
  if (::lstat(path, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISREG(st.st_mode)) *mode = st.st_mode & 0775;
  else if (!S_ISLNK(st.st_mode)) return EINVAL;
  return 0;
}

int win::CheckProgramOfOwn(const char* path) {
  if (path == nullptr || *path == '\0') return ENOENT;
  if (IsLinkOfAnotherUser(path)) return EPERM;
  struct stat st {};
  if (::stat(path, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (st.st_uid != geteuid() && st.st_uid != 0) return EPERM;
  if ((st.st_mode & S_IWOTH) != 0) return EACCES;
  if (int rc = PathClosed(path)) return rc;
  // Through links (of the file or of a directory on its way), the file is
  // replaced in the directories of where it really is.
  char* real = ::realpath(path, nullptr);
  if (real == nullptr) return errno;
  // Without links on its way the name is where the file is: walked already.
  const int rc = std::strcmp(real, path) == 0 ? 0 : PathClosed(real);
  std::free(real);
  return rc;
}

int win::OpenRegularFile(const char* path, int flags, mode_t mode) {
  return open_regular(path, flags, mode, false, false);
}

int win::OpenOwnFile(const char* path, int flags, mode_t mode) { return open_regular(path, flags, mode, true, true); }

int win::OpenRegularFileThroughOwnLink(const char* path, int flags, mode_t mode) {
  int fd = open_regular(path, flags, mode, false, true);
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat link {};
  if (::lstat(path, &link) != 0) return -1;
  if (!S_ISLNK(link.st_mode)) {
    errno = ELOOP;  // a link a moment ago: changed under us
    return -1;
  }
  if (!IsOwnLink(link)) {
    errno = EPERM;
    return -1;
  }
  fd = open_regular(path, flags, mode, false, false);
  if (fd < 0) return -1;
  // The link that was followed must be the one that was checked.
  struct stat again {};
  if (::lstat(path, &again) != 0 || again.st_dev != link.st_dev || again.st_ino != link.st_ino ||
      again.st_uid != link.st_uid) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

namespace {

FILE* stream_of(const char* path, const char* mode, int (*open)(const char*, int, mode_t), mode_t create) {
  if (mode == nullptr || mode[0] == '\0' || std::strchr("rwa", mode[0]) == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    default: flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
  }
  int fd = open(path, flags, create);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

}  // namespace

FILE* win::OpenRegularStream(const char* path, const char* mode) { return stream_of(path, mode, OpenRegularFile, 0666); }

FILE* win::OpenRegularStreamThroughOwnLink(const char* path, const char* mode) {
  return stream_of(path, mode, OpenRegularFileThroughOwnLink, 0666);
}

FILE* win::OpenOwnStream(const char* path, const char* mode) { return stream_of(path, mode, OpenOwnFile, 0600); }

namespace {

// ReadRegularFile's body; `protect`: only a file of this user's or root's
// that others cannot write is read; `ownLink`: a link another user made is
// not followed.
int read_regular(const char* path, std::size_t limit, std::string* text, bool protect, bool ownLink) {
  text->clear();
  int fd = ownLink ? win::OpenRegularFileThroughOwnLink(path, O_RDONLY) : win::OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return errno;
  if (protect) {
    // Looked at on the descriptor that is read, so the name cannot be
    // pointed elsewhere between the look and the read.
    struct stat st {};
    int err = ::fstat(fd, &st) != 0                        ? errno
              : (st.st_uid != geteuid() && st.st_uid != 0) ? EPERM
              : (st.st_mode & S_IWOTH) != 0                ? EACCES
                                                           : 0;
    if (err != 0) {
      ::close(fd);
      return err;
    }
  }
  int rc = 0;
  char chunk[65536];
  // One byte past the limit tells a file of exactly `limit` bytes from a
  // larger one.
  while (text->size() <= limit) {
    ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit + 1 - text->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = errno;
      text->clear();
      break;
    }
    if (n == 0) break;
    text->append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (rc == 0 && text->size() > limit) {
    text->resize(limit);
    rc = EFBIG;
  }
  return rc;
}

}  // namespace

int win::ReadRegularFile(const char* path, std::size_t limit, std::string* text) {
  return read_regular(path, limit, text, false, false);
}

int win::ReadRegularFileThroughOwnLink(const char* path, std::size_t limit, std::string* text) {
  return read_regular(path, limit, text, false, true);
}

int win::ReadProtectedFile(const char* path, std::size_t limit, std::string* text) {
  return read_regular(path, limit, text, true, true);
}

bool win::WriteWhole(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    const int err = n == 0 ? EIO : errno;
    // After a write the position is where it ended, appending or not. Only
    // when nobody wrote after it is the piece cut, or another writer's
    // bytes would go with it.
    struct stat st {};
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (done > 0 && end >= static_cast<off_t>(done) && fstat(fd, &st) == 0 && st.st_size == end &&
        ftruncate(fd, end - static_cast<off_t>(done)) == 0)
      lseek(fd, end - static_cast<off_t>(done), SEEK_SET);
    errno = err;
    return false;
  }
  return true;
}

win::FileLock win::LockWholeFile(int fd, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock::kLocked;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return FileLock::kUnsupported;
    if (std::chrono::steady_clock::now() >= deadline) return FileLock::kBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void win::UnlockWholeFile(int fd) { flock(fd, LOCK_UN); }

void win::RemoveLeftoversOfDeadProcesses(const std::string& dir, const std::string& prefix, mode_t type,
                                         bool (*restFits)(const char* rest)) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const pid_t self = getpid();
  while (const dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    const char* digits = name + prefix.size();
    if (*digits < '1' || *digits > '9') continue;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    if (errno != 0 || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == self || !restFits(end)) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || (st.st_mode & S_IFMT) != type ||
        st.st_uid != geteuid())
      continue;
    unlinkat(dirfd(d), name, 0);
  }
  closedir(d);
}

int win::CreateTempBeside(const std::string& target, std::string* temp) {
  const std::size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  RemoveLeftoversOfDeadProcesses(dir, base + ".", S_IFREG,
                                 [](const char* rest) { return rest[0] == '.' && std::strlen(rest + 1) == 6; });
  std::string name = target + "." + std::to_string(getpid()) + ".XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) *temp = name;
  return fd;
}

bool win::ReplaceWhole(const std::string& target, const void* data, std::size_t size, mode_t mode) {
  std::string temp;
  const int fd = CreateTempBeside(target, &temp);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && WriteWhole(fd, data, size) && fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = err;
  }
  return ok;
}
