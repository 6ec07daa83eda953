#include "win/message.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "win/error.h"
#include "win/process_detail.h"
#include "win/regular_file.h"
#include "win/sysinfo.h"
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
bool listening();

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
    if (it != qs.by_tid.end()) {
      q = it->second;
    } else {
      q = std::make_shared<Queue>();
      qs.by_tid.emplace(tid, q);
      if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) qs.main_tid = tid;
      t_queue_owner.tid = tid;
    }
  }
  // Also for a queue that exists: a listener that could not start before
  // is tried again.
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
constexpr int kBacklog = 128;  // connections waiting to be accepted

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

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll, 0 once it has passed.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, kIoTimeoutMs));
}

// Reads or writes exactly n bytes on a non-blocking socket before the
// deadline, which holds for the whole exchange: a peer that trickles its
// bytes gets no more time than one that sends nothing.
bool io_all(int fd, void* buf, size_t n, bool writing, Clock::time_point deadline) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t k = writing ? send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT) : recv(fd, p, n, MSG_DONTWAIT);
    if (k > 0) {
      p += k;
      n -= static_cast<size_t>(k);
      continue;
    }
    if (k == 0 || (errno != EINTR && errno != EAGAIN)) return false;
    if (errno == EINTR) continue;
    pollfd pfd{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    int wait = ms_left(deadline);
    if (wait == 0) return false;
    if (poll(&pfd, 1, wait) < 0 && errno != EINTR) return false;
  }
  return true;
}

// Connects the non-blocking socket `fd` to `addr` before the deadline. A
// listener whose backlog is full (a process that is stopped, or swamped by
// peers) answers EAGAIN at once instead of holding the poster: it is asked
// again until the deadline. 0, or the error for the poster.
DWORD connect_by(int fd, const sockaddr_un& addr, Clock::time_point deadline) {
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
    if (errno == EISCONN) return 0;
    if (errno != EINTR && errno != EAGAIN) return ERROR_INVALID_THREAD_ID;  // nobody listens for that pid
    if (errno == EAGAIN) {
      if (ms_left(deadline) == 0) return ERROR_TIMEOUT;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// --- Listener --------------------------------------------------------------------

std::mutex g_path_lock;

// The socket file's name (g_path_lock); unlinked at exit. Never destroyed:
// the listener thread still looks at it while the process exits.
std::string& listen_path() {
  static auto* path = new std::string;
  return *path;
}

// Set at exit: the listener must not name itself again once its name went.
std::atomic<bool> g_exiting{false};

void unlink_socket() {
  std::lock_guard<std::mutex> lk(g_path_lock);
  if (!listen_path().empty()) unlink(listen_path().c_str());
}

void remove_socket_at_exit() {
  g_exiting = true;
  unlink_socket();
}

// The listening socket and the file that names it.
struct Listener {
  int fd = -1;
  dev_t dev = 0;  // identity of the socket file bound
  ino_t ino = 0;
};

// Binds and listens on "<pid>.sock" in the private directory (made again
// when it is missing). False when it cannot be had now.
bool open_listener(Listener* out) {
  std::string path;
  DWORD err = 0;
  if (!socket_path(static_cast<DWORD>(getpid()), &path, &err)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Named under the lock, so that the exit's unlink comes before or after,
  // never in between.
  std::lock_guard<std::mutex> lk(g_path_lock);
  struct stat st{};
  unlink(path.c_str());  // left behind by an earlier process with this pid
  if (g_exiting || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, kBacklog) != 0 ||
      lstat(path.c_str(), &st) != 0) {
    close(fd);
    return false;
  }
  *out = Listener{fd, st.st_dev, st.st_ino};
  listen_path() = path;
  return true;
}

// Whether the socket file still names our listener. A directory cleaned
// out under a long-running process (files in /tmp are aged away) would
// leave it listening where nobody can reach it.
bool still_named(const Listener& l) {
  std::string path;
  {
    std::lock_guard<std::mutex> lk(g_path_lock);
    path = listen_path();
  }
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && st.st_dev == l.dev && st.st_ino == l.ino;
}

// One accepted connection whose request is still coming in.
struct Incoming {
  int fd;
  Clock::time_point deadline;  // the peer's whole request must be in by then
  Request req;
  size_t got;  // bytes of req received so far
};

// Connections served at once; more wait in the listen backlog.
constexpr size_t kMaxIncoming = 64;
// Pause after accept failed for want of descriptors or memory: the pending
// connection keeps the listener readable, so polling again at once would spin.
constexpr int kAcceptBackoffMs = 50;

// Answers a complete request and ends the connection.
void answer(Incoming& in) {
  uint32_t result = in.req.magic == kMagic ? post_local(in.req.tid, in.req.message, static_cast<WPARAM>(in.req.wparam),
                                                        static_cast<LPARAM>(in.req.lparam))
                                           : ERROR_INVALID_DATA;
  // Four bytes into the empty send buffer of a new connection never wait.
  ssize_t n = send(in.fd, &result, sizeof result, MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)n;  // a poster that went away has nothing to learn
}

// Serves every connection side by side, so that peers which connect and say
// nothing, or send half a request, cost only their own deadline and never
// delay a poster behind them.
void serve(Listener bound) {
  const int& listener = bound.fd;
  std::vector<Incoming> incoming;
  Clock::time_point accept_after{};  // accept paused until then
  Clock::time_point check_name_at = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    if (Clock::now() >= check_name_at) {
      check_name_at = Clock::now() + std::chrono::seconds(1);
      Listener fresh;
      if (!still_named(bound) && open_listener(&fresh)) {
        close(bound.fd);
        bound = fresh;
      }
    }
    std::vector<pollfd> fds;
    const bool accepting = incoming.size() < kMaxIncoming && Clock::now() >= accept_after;
    if (accepting) fds.push_back(pollfd{listener, POLLIN, 0});
    Clock::time_point wake = check_name_at;
    if (!accepting && incoming.size() < kMaxIncoming) wake = std::min(wake, accept_after);
    for (const Incoming& in : incoming) {
      fds.push_back(pollfd{in.fd, POLLIN, 0});
      wake = std::min(wake, in.deadline);
    }
    int ready = poll(fds.data(), fds.size(), ms_left(wake));
    if (ready < 0 && errno != EINTR) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptBackoffMs));
      continue;
    }
    // Requests that came in (or whose peer left, or whose time ran out).
    const size_t first = accepting ? 1 : 0;
    const Clock::time_point now = Clock::now();
    std::vector<Incoming> still;
    for (size_t i = 0; i < incoming.size(); ++i) {
      Incoming& in = incoming[i];
      bool done = false;
      if (ready > 0 && fds[first + i].revents != 0) {
        ssize_t k = recv(in.fd, reinterpret_cast<char*>(&in.req) + in.got, sizeof in.req - in.got, MSG_DONTWAIT);
        if (k > 0) {
          in.got += static_cast<size_t>(k);
          if (in.got == sizeof in.req) {
            answer(in);
            done = true;
          }
        } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
          done = true;  // half a request and gone: nothing to answer
        }
      }
      if (!done && now >= in.deadline) done = true;
      if (done)
        close(in.fd);
      else
        still.push_back(in);
    }
    incoming.swap(still);
    if (!accepting || ready <= 0 || fds[0].revents == 0) continue;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors and the like: the connection waits in the
      // backlog until some are free again.
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
        accept_after = Clock::now() + std::chrono::milliseconds(kAcceptBackoffMs);
      continue;
    }
    if (!peer_allowed(fd, 0)) {
      close(fd);
      continue;
    }
    incoming.push_back(Incoming{fd, Clock::now() + std::chrono::milliseconds(kIoTimeoutMs), Request{}, 0});
  }
}

// The listener is up (once set it stays).
std::atomic<bool> g_listening{false};

bool listening() { return g_listening.load(std::memory_order_acquire); }

// Starts the listener unless it runs. A start that fails (no descriptor or
// no thread to be had, the directory not usable yet) is tried again on a
// later call, at most once a second, so that the channel comes back with
// the resource; local posts work meanwhile.
void start_listener() {
  if (g_listening.load(std::memory_order_acquire)) return;
  static std::mutex lock;
  static Clock::time_point next_try{};
  std::lock_guard<std::mutex> lk(lock);
  if (g_listening.load() || Clock::now() < next_try) return;
  next_try = Clock::now() + std::chrono::seconds(1);
  Listener bound;
  if (!open_listener(&bound)) return;
  if (!win::StartDetachedThread([bound] { serve(bound); })) {
    close(bound.fd);
    unlink_socket();
    return;
  }
  static std::once_flag at_exit;
  std::call_once(at_exit, [] {
    std::atexit(remove_socket_at_exit);
    std::string dir;
    // Sockets of processes killed outright (SIGKILL, a power loss): nobody
    // listens on them, and they would pile up here for ever.
    if (win::PrivateRuntimeDirectory(&dir))
      win::RemoveLeftoversOfDeadProcesses(dir, "", S_IFSOCK, [](const char* rest) { return std::strcmp(rest, ".sock") == 0; });
  });
  g_listening.store(true, std::memory_order_release);
}

}  // namespace

// --- Public calls ----------------------------------------------------------------

bool win::PrivateRuntimeDirectory(std::string* path, std::string* error) {
  std::string dir;
  if (std::string v; win::CopyEnvironmentVariable("VYD_RUNTIME_DIR", &v) && !v.empty()) {
    dir = v;
  } else if (std::string x; win::CopyEnvironmentVariable("XDG_RUNTIME_DIR", &x) && !x.empty()) {
    dir = x + "/vyd";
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
  // One deadline for the whole post: connecting, sending, and the answer.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return FALSE;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (DWORD failed = connect_by(fd, addr, deadline)) {
    close(fd);
    SetLastError(failed);
    return FALSE;
  }
  if (!peer_allowed(fd, static_cast<pid_t>(pid))) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  Request req{kMagic, thread_id, msg, 0, static_cast<uint64_t>(w), static_cast<int64_t>(l)};
  uint32_t result = 0;
  bool ok = io_all(fd, &req, sizeof req, true, deadline) && io_all(fd, &result, sizeof result, false, deadline);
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
    if (listening()) {
      q->arrived.wait(lk);
      continue;
    }
    // A thread that only waits here must still bring the channel back once
    // descriptors or threads are to be had again.
    q->arrived.wait_for(lk, std::chrono::seconds(1));
    lk.unlock();
    start_listener();
    lk.lock();
  }
}
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  return GetMessage(msg, hwnd, filter_min, filter_max);
}

void PostQuitMessage(int exit_code) {
  own_queue();
  post_local(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(exit_code)), 0);
}
