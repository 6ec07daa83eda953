#include "launcher/AgentExecutable.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/OutsideFile.h"
#include "juv/ras1.h"
#include "launcher/InstanceNames.h"
#include "win/registry.h"
#include "win/regular_file.h"

RAS1_UNIT("vydagent");

namespace {

const char kClientKey[] = "SOFTWARE\\Vantrel\\Ostrelle\\CurrentVersion\\Components";
const char kClientValue[] = "Local Clients\\Windows NT Client";
const char kEnvPathKey[] = "SOFTWARE\\Morvish\\JUV_ENVPATH";
// The client value is read into this many bytes.
constexpr DWORD kClientValueSize = 20;
// An environment path holds at most this many bytes.
constexpr DWORD kEnvPathSize = 260;

// An open registry key, closed when the holder goes.
class OpenKey {
 public:
  OpenKey(const char* path, REGSAM access) { status_ = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, access, &key_); }
  ~OpenKey() {
    if (status_ == ERROR_SUCCESS) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  LONG status() const { return status_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  LONG status_;
};

// Reads a text value of at most `size` bytes into `buffer` (size + 1 bytes),
// always terminated. A value of another type counts as missing.
LONG ReadText(HKEY key, const char* name, char* buffer, DWORD size) {
  DWORD type = 0;
  DWORD got = size;
  std::memset(buffer, 0, size + 1);
  LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

// Makes a new name in the directory of `path` durable. Best effort: the
// copy is complete either way, at worst it is made again after a crash.
void SyncDirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int checkZBClient() {
  RAS1_ENTRY("checkZBClient");
  // Only read: no write access is asked for.
  OpenKey key(kClientKey, KEY_READ);
  if (key.status() != ERROR_SUCCESS) return static_cast<int>(key.status());
  char value[kClientValueSize + 1];
  int rc = static_cast<int>(ReadText(key.get(), kClientValue, value, kClientValueSize));
  if (rc == 0 && strcasecmp(value, "Installed") != 0) rc = 1;
  if (rc != 0 && (RAS1_FLAGS() & RAS1_ERROR)) RAS1_PRINTF("Selvane ZB Client is not installed!");
  return rc;
}

namespace launcher {

int CopyExecutable(const std::string& from, const std::string& to) {
  int in = OpenOutsideFd(from.c_str(), O_RDONLY);
  if (in < 0) return errno;
  struct stat st;
  int statRc = fstat(in, &st) != 0 ? errno : 0;
  if (statRc != 0) {
    close(in);
    return statRc;
  }
  std::string temp;
  int out = win::CreateTempBeside(to, &temp);
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  int rc = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        rc = errno;
        break;
      }
      done += w;
    }
    if (rc != 0) break;
  }
  // The copy may run as the shared one does, but nobody else may write it.
  if (rc == 0 && fchmod(out, st.st_mode & 0755) != 0) rc = errno;
  // On disk before it gets its name: after a crash the name holds the whole
  // copy or nothing, never an empty or cut file that would count as present
  // from then on.
  if (rc == 0 && fsync(out) != 0) rc = errno;
  if (close(out) != 0 && rc == 0) rc = errno;
  close(in);
  if (rc == 0 && rename(temp.c_str(), to.c_str()) != 0) rc = errno;
  if (rc != 0) {
    unlink(temp.c_str());
    return rc;
  }
  SyncDirectoryOf(to);
  return 0;
}

}  // namespace launcher

int validateAgentExec(const char* task, bool remote, std::string* executable) {
  RAS1_ENTRY("validateAgentExec");
  // The task becomes part of a file name: it must not lead elsewhere.
  if (task == nullptr || !launcher::IsUsableTask(task)) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Unusable task name [%s]", task ? task : "");
    return EINVAL;
  }
  launcher::AgentExecutables names = launcher::AgentExecutableNames(task, remote, std::getenv("VYDPATH"));
  *executable = names.instance;
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Agent executable file is: %s", names.instance.c_str());
  int rc = 0;
  if (CanReadOutsideFile(names.instance.c_str())) {
    rc = 0;
  } else if (launcher::IsPrimaryTask(task)) {
    return -1;
  } else if (int trust = win::CheckProgramOfOwn(names.shared.c_str()); trust == EPERM || trust == EACCES) {
    // The copy would run as the service's user what another placed or may
    // change, and pass for the launcher's own from then on.
    rc = trust;
    if (RAS1_FLAGS() & RAS1_ERROR)
      RAS1_PRINTF("Shared agent executable %s not copied, rc=%d\n", names.shared.c_str(), rc);
  } else {
    rc = launcher::CopyExecutable(names.shared, names.instance);
    if (rc != 0 && (RAS1_FLAGS() & RAS1_ERROR))
      RAS1_PRINTF("Failed to copy agent executable %s, rc=%d\n", names.instance.c_str(), rc);
  }
  if (rc == 0 && !launcher::IsPrimaryTask(task)) rc = validateJUVpath(task, remote);
  return rc;
}

int validateJUVpath(const char* task, bool remote) {
  RAS1_ENTRY("validateJUVpath");
  try {
    std::string from = launcher::LauncherEnvPathName(task);
    std::string to = launcher::AgentEnvPathName(task, remote);
    OpenKey key(kEnvPathKey, KEY_READ | KEY_SET_VALUE);
    if (key.status() != ERROR_SUCCESS) {
      if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Failed to open JUV_ENVPATH, rc=%d", static_cast<int>(key.status()));
      return static_cast<int>(key.status());
    }
    char value[kEnvPathSize + 1];
    LONG rc = ReadText(key.get(), from.c_str(), value, kEnvPathSize);
    if (rc != ERROR_SUCCESS) {
      if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("JUV_ENVPATH is not defined for [%s]", from.c_str());
      return static_cast<int>(rc);
    }
    rc = RegSetValueEx(key.get(), to.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(std::strlen(value) + 1));
    if (rc != ERROR_SUCCESS && (RAS1_FLAGS() & RAS1_ERROR))
      RAS1_PRINTF("JUV_ENVPATH defination for [%s] failed!", to.c_str());
    return static_cast<int>(rc);
  } catch (const std::bad_alloc&) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Not enough storage is available, rc=%d", 8);
    return 8;
  }
}
