#include "win/message.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "win/error.h"
#include "win/process_detail.h"
#include "win/thread.h"

namespace {

// --- Local queues ------------------------------------------------------------

struct Queue {
  std::deque<MSG> messages;
  std::condition_variable arrived;
};

struct Queues {
  std::mutex lock;
  std::map<DWORD, std::shared_ptr<Queue>> by_tid;
  DWORD main_tid = 0;  // the main thread's id once it has a queue, else 0
};

Queues& queues() {
  static auto* q = new Queues;  // never destroyed: threads may post during exit
  return *q;
}

void start_listener();

// Removes the thread's queue when the thread ends.
struct QueueOwner {
  DWORD tid = 0;
  ~QueueOwner() {
    if (tid == 0) return;
    Queues& qs = queues();
    std::lock_guard<std::mutex> lk(qs.lock);
    qs.by_tid.erase(tid);
    if (qs.main_tid == tid) qs.main_tid = 0;
  }
};
thread_local QueueOwner t_queue_owner;

std::shared_ptr<Queue> own_queue() {
  DWORD tid = GetCurrentThreadId();
  Queues& qs = queues();
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> lk(qs.lock);
    auto it = qs.by_tid.find(tid);
    if (it != qs.by_tid.end()) return it->second;
    q = std::make_shared<Queue>();
    qs.by_tid.emplace(tid, q);
    if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) qs.main_tid = tid;
    t_queue_owner.tid = tid;
  }
  start_listener();
  return q;
}

DWORD tick_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// Queues locally; 0 or the error code.
DWORD post_local(DWORD tid, UINT msg, WPARAM w, LPARAM l) {
  Queues& qs = queues();
  std::lock_guard<std::mutex> lk(qs.lock);
  if (tid == win::kMainThreadOfProcess) tid = qs.main_tid;
  auto it = qs.by_tid.find(tid);
  if (tid == 0 || it == qs.by_tid.end()) return ERROR_INVALID_THREAD_ID;
  it->second->messages.push_back(MSG{nullptr, msg, w, l, tick_ms(), {0, 0}});
  it->second->arrived.notify_all();
  return 0;
}

bool matches(const MSG& m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi); }

// --- Private directory ---------------------------------------------------------

bool check_private(const std::string& dir, std::string* error) {
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0700) != 0 || lstat(dir.c_str(), &st) != 0) {
      if (error) *error = dir + ": " + std::strerror(errno);
      return false;
    }
  }
  const char* why = nullptr;
  if (!S_ISDIR(st.st_mode))
    why = "not a directory";
  else if (st.st_uid != geteuid())
    why = "owned by another user";
  else if ((st.st_mode & 077) != 0)
    why = "open to group or others";
  if (why) {
    if (error) *error = dir + ": " + why;
    return false;
  }
  return true;
}

// --- Wire format -----------------------------------------------------------------

constexpr uint32_t kMagic = 0x4D445956;  // "VYDM"
constexpr int kIoTimeoutMs = 2000;

struct Request {
  uint32_t magic;
  uint32_t tid;
  uint32_t message;
  uint32_t reserved;
  uint64_t wparam;
  int64_t lparam;
};

bool socket_path(DWORD pid, std::string* path, DWORD* err) {
  std::string dir, why;
  if (!win::PrivateRuntimeDirectory(&dir, &why)) {
    *err = ERROR_ACCESS_DENIED;
    return false;
  }
  *path = dir + "/" + std::to_string(pid) + ".sock";
  if (path->size() >= sizeof(sockaddr_un::sun_path)) {
    *err = ERROR_BAD_LENGTH;
    return false;
  }
  return true;
}

bool peer_allowed(int fd, pid_t want_pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid != geteuid() && cred.uid != 0) return false;
  return want_pid == 0 || cred.pid == want_pid;
}

// Reads or writes exactly n bytes within the deadline.
bool io_all(int fd, void* buf, size_t n, bool writing) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    pollfd pfd{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    int r = poll(&pfd, 1, kIoTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t k = writing ? send(fd, p, n, MSG_NOSIGNAL) : recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// --- Listener --------------------------------------------------------------------

std::string g_listen_path;  // unlinked at exit

void remove_socket() {
  if (!g_listen_path.empty()) unlink(g_listen_path.c_str());
}

void serve(int listener) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors and the like: back off rather than spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    uint32_t result = ERROR_ACCESS_DENIED;
    Request req{};
    if (peer_allowed(fd, 0) && io_all(fd, &req, sizeof req, false)) {
      result = req.magic == kMagic ? post_local(req.tid, req.message, static_cast<WPARAM>(req.wparam),
                                                static_cast<LPARAM>(req.lparam))
                                   : ERROR_INVALID_DATA;
      io_all(fd, &result, sizeof result, true);
    }
    close(fd);
  }
}

void start_listener() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string path;
    DWORD err = 0;
    if (!socket_path(static_cast<DWORD>(getpid()), &path, &err)) return;  // local posts still work
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());  // left behind by an earlier process with this pid
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
      close(fd);
      return;
    }
    g_listen_path = path;
    std::atexit(remove_socket);
    std::thread(serve, fd).detach();
  });
}

}  // namespace

// --- Public calls ----------------------------------------------------------------

bool win::PrivateRuntimeDirectory(std::string* path, std::string* error) {
  std::string dir;
  if (const char* v = std::getenv("VYD_RUNTIME_DIR"); v && *v) {
    dir = v;
  } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
    dir = std::string(x) + "/vyd";
  } else {
    dir = "/tmp/vyd-" + std::to_string(geteuid());
  }
  if (!check_private(dir, error)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *path = dir;
  return true;
}

BOOL win::PostThreadMessageToProcess(DWORD pid, DWORD thread_id, UINT msg, WPARAM w, LPARAM l) {
  if (pid == static_cast<DWORD>(getpid())) {
    DWORD err = post_local(thread_id, msg, w, l);
    if (err != 0) SetLastError(err);
    return err == 0;
  }
  std::string path;
  DWORD err = 0;
  if (pid == 0 || !socket_path(pid, &path, &err)) {
    SetLastError(err ? err : ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return FALSE;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    SetLastError(ERROR_INVALID_THREAD_ID);  // nobody listens for that pid
    return FALSE;
  }
  if (!peer_allowed(fd, static_cast<pid_t>(pid))) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  Request req{kMagic, thread_id, msg, 0, static_cast<uint64_t>(w), static_cast<int64_t>(l)};
  uint32_t result = 0;
  bool ok = io_all(fd, &req, sizeof req, true) && io_all(fd, &result, sizeof result, false);
  close(fd);
  if (!ok) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  if (result != 0) {
    SetLastError(result);
    return FALSE;
  }
  return TRUE;
}

BOOL PostThreadMessage(DWORD thread_id, UINT msg, WPARAM w, LPARAM l) {
  DWORD child = 0;
  if ((thread_id & 3u) == 2u && win::detail::child_of_alias(thread_id, &child))
    return win::PostThreadMessageToProcess(child, win::kMainThreadOfProcess, msg, w, l);
  if (thread_id == 0 || (thread_id & 3u) != 0) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  DWORD err = post_local(thread_id, msg, w, l);
  if (err != 0) SetLastError(err);
  return err == 0;
}
BOOL PostThreadMessageA(DWORD thread_id, UINT msg, WPARAM w, LPARAM l) {
  return PostThreadMessage(thread_id, msg, w, l);
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  std::shared_ptr<Queue> q = own_queue();
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hwnd != nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(queues().lock);
  for (auto it = q->messages.begin(); it != q->messages.end(); ++it) {
    if (!matches(*it, filter_min, filter_max)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) q->messages.erase(it);
    return TRUE;
  }
  return FALSE;
}
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  return PeekMessage(msg, hwnd, filter_min, filter_max, remove);
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  std::shared_ptr<Queue> q = own_queue();
  if (msg == nullptr || hwnd != nullptr) {
    SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  std::unique_lock<std::mutex> lk(queues().lock);
  for (;;) {
    for (auto it = q->messages.begin(); it != q->messages.end(); ++it) {
      if (!matches(*it, filter_min, filter_max)) continue;
      *msg = *it;
      q->messages.erase(it);
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    q->arrived.wait(lk);
  }
}
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  return GetMessage(msg, hwnd, filter_min, filter_max);
}

void PostQuitMessage(int exit_code) {
  own_queue();
  post_local(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(exit_code)), 0);
}
