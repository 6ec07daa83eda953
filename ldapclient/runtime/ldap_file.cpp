#include "runtime/ldap_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// 0 when the open descriptor is a regular file within max_bytes.
int check_regular(int fd, std::size_t max_bytes) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return EFBIG;
  return 0;
}

// The descriptor back in blocking mode: a regular file never waits, and
// stdio expects ordinary reads.
int make_blocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

int read_fd(int fd, std::size_t max_bytes, std::string* out) {
  int rc = 0;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = errno;
      break;
    }
    if (n == 0) break;
    // The file may have grown since it was checked.
    if (out->size() + static_cast<std::size_t>(n) > max_bytes) {
      rc = EFBIG;
      break;
    }
    out->append(buf, static_cast<std::size_t>(n));
  }
  return rc;
}

int open_checked(const char* path, int flags, mode_t mode, std::size_t max_bytes, int* fd_out) {
  *fd_out = -1;
  if (!path || !*path) return ENOENT;
  int fd;
  do fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int rc = check_regular(fd, max_bytes);
  if (rc == 0) rc = make_blocking(fd);
  if (rc != 0) {
    ::close(fd);
    return rc;
  }
  *fd_out = fd;
  return 0;
}

}  // namespace

int ldap_file_open_read(const char* path, std::size_t max_bytes, std::FILE** out) {
  *out = nullptr;
  int fd = -1;
  if (int rc = open_checked(path, O_RDONLY, 0, max_bytes, &fd)) return rc;
  std::FILE* f = fdopen(fd, "r");
  if (!f) {
    int rc = errno;
    ::close(fd);
    return rc;
  }
  *out = f;
  return 0;
}

int ldap_file_read_all(const char* path, std::size_t max_bytes, std::string* out) {
  out->clear();
  int fd = -1;
  if (int rc = open_checked(path, O_RDONLY, 0, max_bytes, &fd)) return rc;
  int rc = read_fd(fd, max_bytes, out);
  ::close(fd);
  if (rc != 0) out->clear();
  return rc;
}

int ldap_file_check_regular(const char* path) {
  int fd = -1;
  if (int rc = open_checked(path, O_RDONLY, 0, static_cast<std::size_t>(-1), &fd)) return rc;
  ::close(fd);
  return 0;
}

int ldap_file_open_write(const char* path, bool append, unsigned mode, std::FILE** out) {
  *out = nullptr;
  int fd = -1;
  // Not O_TRUNC: a file that turns out not to be regular must stay as it is.
  if (int rc = open_checked(path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), static_cast<mode_t>(mode), static_cast<std::size_t>(-1),
                            &fd))
    return rc;
  if (!append && ftruncate(fd, 0) != 0) {
    int rc = errno;
    ::close(fd);
    return rc;
  }
  std::FILE* f = fdopen(fd, append ? "a" : "w");
  if (!f) {
    int rc = errno;
    ::close(fd);
    return rc;
  }
  *out = f;
  return 0;
}

int ldap_file_read_private(const char* path, std::size_t max_bytes, std::string* out) {
  out->clear();
  int fd = -1;
  // O_NOFOLLOW: the check below must see the file itself, not a link's target.
  if (int rc = open_checked(path, O_RDONLY | O_NOFOLLOW, 0, max_bytes, &fd)) return rc;
  struct stat st {};
  int rc = fstat(fd, &st) != 0 ? errno : 0;
  if (rc == 0 && (st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)) rc = EPERM;
  if (rc == 0) rc = read_fd(fd, max_bytes, out);
  ::close(fd);
  if (rc != 0) out->clear();
  return rc;
}

const char* ldap_file_error_text(int rc, char* buffer, std::size_t size) {
  if (rc == EINVAL) return "not a regular file";
  return strerror_r(rc, buffer, size);
}
