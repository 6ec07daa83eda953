#include "runtime/ldap_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/ldap_nothrow.h"
#include "win/regular_file.h"

namespace {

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

// The platform's regular-file open (never waits, refuses all but regular
// files; a link in the last place only when this user or root made it, since
// the name may lie where others write and the library may run as root;
// `own`: only this user's file, not through a link), then the caller's size
// limit.
int open_checked(const char* path, int flags, mode_t mode, std::size_t max_bytes, int* fd_out, bool own = false) {
  *fd_out = -1;
  // The platform's checks build path texts; without memory for them the
  // open fails, and no exception reaches the C caller or passes a lock it
  // holds (the configuration file is opened under the plug-in lock).
  int fd = ldap_no_throw(-2, [&] {
    return own ? win::OpenOwnFile(path, flags, mode) : win::OpenRegularFileThroughOwnLink(path, flags, mode);
  });
  if (fd == -2) return ENOMEM;
  if (fd < 0) return errno;
  struct stat st {};
  int rc = fstat(fd, &st) != 0 ? errno : 0;
  if (rc == 0 && static_cast<unsigned long long>(st.st_size) > max_bytes) rc = EFBIG;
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

int ldap_file_check_trusted(const char* path, bool absolute_if_placed) {
  if (absolute_if_placed && path != nullptr && path[0] != '/' && std::strchr(path, '/') != nullptr) return EINVAL;
  return ldap_no_throw(ENOMEM, [&] { return win::CheckProgramOfOwn(path); });
}

int ldap_file_open_write(const char* path, bool append, unsigned mode, std::FILE** out) {
  *out = nullptr;
  int fd = -1;
  // The platform's open cuts the file only once it is known to be regular.
  if (int rc = open_checked(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), static_cast<mode_t>(mode),
                            static_cast<std::size_t>(-1), &fd, true))
    return rc;
  std::FILE* f = fdopen(fd, append ? "a" : "w");
  if (!f) {
    int rc = errno;
    ::close(fd);
    return rc;
  }
  *out = f;
  return 0;
}

int ldap_file_open_replace(const char* path, unsigned mode, std::FILE** out, std::string* temp_path) {
  *out = nullptr;
  temp_path->clear();
  // A link under the name is replaced, not followed: what it names lends
  // the new file nothing.
  mode_t keep = 0;
  if (int rc = win::ReplacementMode(path, static_cast<mode_t>(mode), &keep)) return rc;
  std::string tmpl = std::string(path) + ".XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  if (::fchmod(fd, keep) != 0) {
    int rc = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return rc;
  }
  std::FILE* f = fdopen(fd, "w");
  if (!f) {
    int rc = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return rc;
  }
  *out = f;
  *temp_path = tmpl;
  return 0;
}

int ldap_file_commit_replace(std::FILE* f, const std::string& temp_path, const char* path) {
  // A full disk shows only when the buffered lines are written out.
  int rc = 0;
  if (std::fflush(f) != 0) rc = errno;
  else if (std::ferror(f)) rc = EIO;
  if (rc == 0 && ::fsync(fileno(f)) != 0) rc = errno;
  if (std::fclose(f) != 0 && rc == 0) rc = errno;
  if (rc == 0 && ::rename(temp_path.c_str(), path) != 0) rc = errno;
  if (rc != 0) ::unlink(temp_path.c_str());
  return rc;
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
