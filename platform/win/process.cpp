#include "win/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "win/error.h"
#include "win/kobject.h"
#include "win/process_detail.h"
#include "win/sysinfo.h"
#include "win/thread.h"

extern char** environ;

namespace win::detail {
namespace {

// A child process as a waitable object.
class KProcess : public KObject {
 public:
  KProcess() : KObject(Kind::process) {}
  bool signalled(uint32_t) const override { return finished; }

  pid_t pid = 0;
  DWORD alias = 0;
  bool finished = false;          // dispatcher lock
  DWORD exit_code = STILL_ACTIVE;  // dispatcher lock
  std::shared_ptr<KThread> main_thread;

  // Serialises TerminateProcess against the reaper, so that a kill never
  // reaches a pid that was already reaped (and maybe reused).
  std::mutex reap_lock;
  bool ended = false;          // reap_lock: the child has exited (still a zombie, or reaped)
  bool terminated = false;     // reap_lock: TerminateProcess killed it
  DWORD terminate_code = 0;    // reap_lock
};

std::mutex& alias_lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<DWORD, pid_t>& aliases() {
  static auto* m = new std::map<DWORD, pid_t>;
  return *m;
}
std::atomic<uint32_t> g_next_alias{0x40000002u};

DWORD new_alias() {
  uint32_t v;
  do v = g_next_alias.fetch_add(4); while ((v & 3u) != 2u);
  return v;
}

DWORD error_from_errno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    default: return ERROR_GEN_FAILURE;
  }
}

void reap(std::shared_ptr<KProcess> p) {
  siginfo_t info{};
  // Wait without reaping: the pid stays ours until `ended` is set.
  int rc;
  while ((rc = waitid(P_PID, static_cast<id_t>(p->pid), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
  }
  DWORD code;
  {
    std::lock_guard<std::mutex> lk(p->reap_lock);
    p->ended = true;
    if (rc != 0)
      code = ERROR_WAIT_NO_CHILDREN;  // reaped behind our back (SIGCHLD ignored, or a stray waitpid)
    else if (info.si_code == CLD_EXITED)
      code = static_cast<DWORD>(info.si_status);
    else if (p->terminated && info.si_status == SIGKILL)
      code = p->terminate_code;
    else
      code = 128u + static_cast<DWORD>(info.si_status);
    {
      std::lock_guard<std::mutex> al(alias_lock());
      aliases().erase(p->alias);
    }
    int status = 0;
    while (rc == 0 && waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::lock_guard<std::mutex> lk(dispatcher_lock());
  p->exit_code = code;
  p->finished = true;
  p->main_thread->exit_code = code;
  p->main_thread->finished = true;
  wake_waiters(*p);
  wake_waiters(*p->main_thread);
}

std::shared_ptr<KProcess> lookup_process(HANDLE h) {
  KObjectPtr o = lookup_handle(h);
  if (!o) return nullptr;
  if (o->kind() != KObject::Kind::process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<KProcess>(o);
}

// Whether the hang-up signal was ignored when this process began: started
// under nohup, or by a starter that wants the whole job to outlive its
// terminal. That is the user's word for every program of the job, so the
// programs this process starts or becomes keep the hang-up ignored while it
// is still ignored here, though every other disposition starts afresh.
// Taken before main, before the program sets up any signal of its own.
const bool g_hangupIgnoredAtEntry = [] {
  struct sigaction old;
  return sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}();

bool keep_hangup_ignored() {
  struct sigaction now;
  return g_hangupIgnoredAtEntry && sigaction(SIGHUP, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

// Children must stay waitable until their reaper has their exit code. A
// SIGCHLD ignored, or set not to leave zombies, since the start (both carry
// over an exec from whoever started us) has the kernel reap them at once:
// every exit code would read ERROR_WAIT_NO_CHILDREN, and a pid would be free
// for reuse while its handle still stands for it. Set right before each start.
void keep_children_waitable() {
  struct sigaction now;
  if (sigaction(SIGCHLD, nullptr, &now) != 0) return;
  if (now.sa_handler != SIG_IGN && (now.sa_flags & SA_NOCLDWAIT) == 0) return;
  if (now.sa_handler == SIG_IGN) now.sa_handler = SIG_DFL;
  now.sa_flags &= ~SA_NOCLDWAIT;
  sigaction(SIGCHLD, &now, nullptr);
}

// RAII holders for the spawn attribute objects.
struct Actions {
  posix_spawn_file_actions_t a;
  Actions() { posix_spawn_file_actions_init(&a); }
  ~Actions() { posix_spawn_file_actions_destroy(&a); }
};
struct Attrs {
  posix_spawnattr_t a;
  Attrs() { posix_spawnattr_init(&a); }
  ~Attrs() { posix_spawnattr_destroy(&a); }
};

// The programs a search for `file` tries, in order: the file itself when it
// names a path, else in each directory of `path` (PATH when null) the file
// with each suffix. Unlike posix_spawnp, an empty or relative entry (the
// current directory, "." or "bin") is passed over: the current directory may
// be one that others can write, and a program they put there would run as
// this process's user.
std::vector<std::string> exec_candidates(const std::string& file, const char* path = nullptr,
                                         std::initializer_list<const char*> suffixes = {""}) {
  if (file.find('/') != std::string::npos) return {file};
  std::string list;
  if (path != nullptr) list = path;
  else if (!win::CopyEnvironmentVariable("PATH", &list)) list = "/bin:/usr/bin";
  std::vector<std::string> out;
  for (size_t begin = 0; begin <= list.size();) {
    size_t end = list.find(':', begin);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(begin, end - begin);
    if (!dir.empty() && dir[0] == '/') {
      if (dir.back() != '/') dir += '/';
      for (const char* suffix : suffixes) out.push_back(dir + file + suffix);
    }
    begin = end + 1;
  }
  return out;
}

// posix_spawn over the candidates of a search, going on past a directory
// without the program (or one we may not look into) as a search does.
int spawn_searched(pid_t* pid, const std::vector<char*>& args, const posix_spawn_file_actions_t* actions,
                   const posix_spawnattr_t* attrs, char** envp) {
  int err = ENOENT;
  for (const std::string& candidate : exec_candidates(args[0])) {
    const int rc = posix_spawn(pid, candidate.c_str(), actions, attrs, args.data(), envp);
    if (rc == 0) return 0;
    if (rc == EACCES) err = EACCES;
    else if (rc != ENOENT && rc != ENOTDIR) return rc;
  }
  return err;
}

// Starts a child that is sent `options.parent_death_signal` when the calling
// thread ends. posix_spawn cannot ask for that, so this forks; between fork
// and exec the child makes only async-signal-safe calls, everything it needs
// having been prepared here. 0 and *pid, or the errno of the failed start.
int fork_tied_to_parent(const std::vector<char*>& args, char** envp, const win::SpawnOptions& options,
                        int capture_fd, pid_t* pid) {
  std::vector<std::string> candidates = exec_candidates(args[0]);
  std::vector<const char*> paths;
  for (const std::string& c : candidates) paths.push_back(c.c_str());
  // The child tells why its exec failed through this pipe; a successful exec
  // closes it unread.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = getpid();
  const bool hangupIgnored = keep_hangup_ignored();
  // No handler of ours may run in the child before the exec.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t child = fork();
  if (child == 0) {
    int err = 0;
    prctl(PR_SET_PDEATHSIG, options.parent_death_signal);
    // Gone between the fork and the line above: the signal would never come.
    if (getppid() != parent) _exit(127);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    if (hangupIgnored) {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigaction(SIGHUP, &ign, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.new_process_group && setpgid(0, 0) != 0) err = errno;
    if (err == 0 && options.current_directory != nullptr && chdir(options.current_directory) != 0) err = errno;
    if (err == 0 && capture_fd >= 0 && dup2(capture_fd, STDOUT_FILENO) < 0) err = errno;
    if (err == 0) {
      // Only the standard streams and the report pipe (closed by the exec).
      const unsigned keep = static_cast<unsigned>(report[1]);
      if (keep > STDERR_FILENO + 1) close_range(STDERR_FILENO + 1, keep - 1, 0);
      close_range(keep + 1, ~0u, 0);
      err = ENOENT;
      for (const char* path : paths) {
        execve(path, args.data(), envp);
        // As a search does: a directory without the program, or one we may
        // not look into, passes to the next.
        if (errno == EACCES) err = EACCES;
        else if (errno != ENOENT && errno != ENOTDIR) {
          err = errno;
          break;
        }
      }
    }
    ssize_t n = write(report[1], &err, sizeof err);
    (void)n;
    _exit(127);
  }
  const int fork_err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return fork_err;
  }
  int err = 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return err;
  }
  *pid = child;
  return 0;
}

BOOL spawn(const std::vector<std::string>& argv, const win::SpawnOptions& options, char** envp,
           PROCESS_INFORMATION* info, int* stdout_fd) {
  if (argv.empty() || argv[0].empty() || info == nullptr || (options.capture_stdout && stdout_fd == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Actions actions;
  Attrs attrs;
  int pipe_fds[2] = {-1, -1};
  if (options.capture_stdout) {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      SetLastError(error_from_errno(errno));
      return FALSE;
    }
    posix_spawn_file_actions_adddup2(&actions.a, pipe_fds[1], STDOUT_FILENO);
  }
  if (options.current_directory) posix_spawn_file_actions_addchdir_np(&actions.a, options.current_directory);
  // Only the standard streams reach the child: a descriptor some part of this
  // process opened without close-on-exec (a log file, a socket, the read end
  // of another child's pipe) must not leak into a program we start.
  posix_spawn_file_actions_addclosefrom_np(&actions.a, STDERR_FILENO + 1);
  // The child starts with default signal dispositions and nothing blocked,
  // whatever this process has set up for itself.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (keep_hangup_ignored()) sigdelset(&all, SIGHUP);
  posix_spawnattr_setsigdefault(&attrs.a, &all);
  posix_spawnattr_setsigmask(&attrs.a, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attrs.a, 0);
  }
  posix_spawnattr_setflags(&attrs.a, flags);

  // The reaper exists before the child does: a child that no thread could
  // wait for would never be reaped nor its handle signalled, and a system
  // with no thread left is better told before anything was started.
  auto p = std::make_shared<KProcess>();
  std::promise<bool> started;
  std::shared_future<bool> child_runs = started.get_future().share();
  if (!win::StartDetachedThread([p, child_runs] {
        bool runs = false;
        try {
          runs = child_runs.get();
        } catch (const std::future_error&) {
          // The start gave up before it was decided: no child.
        }
        if (runs) reap(p);
      })) {
    if (options.capture_stdout) {
      close(pipe_fds[0]);
      close(pipe_fds[1]);
    }
    return FALSE;  // last error set by the refused start
  }

  keep_children_waitable();
  pid_t pid = 0;
  bool search = argv[0].find('/') == std::string::npos;
  int rc = 0;
  {
    // The child is handed this process's environment as it is: no setenv
    // may move the array while the start copies it.
    win::EnvironmentLock envLock;
    rc = options.parent_death_signal != 0
             ? fork_tied_to_parent(args, envp ? envp : environ, options,
                                   options.capture_stdout ? pipe_fds[1] : -1, &pid)
         : search ? spawn_searched(&pid, args, &actions.a, &attrs.a, envp ? envp : environ)
                  : posix_spawn(&pid, args[0], &actions.a, &attrs.a, args.data(), envp ? envp : environ);
  }
  if (options.capture_stdout) close(pipe_fds[1]);
  if (rc != 0) {
    started.set_value(false);
    if (options.capture_stdout) close(pipe_fds[0]);
    SetLastError(error_from_errno(rc));
    return FALSE;
  }

  p->pid = pid;
  p->alias = new_alias();
  p->main_thread = std::make_shared<KThread>();
  p->main_thread->tid = p->alias;
  p->main_thread->started = true;
  {
    std::lock_guard<std::mutex> al(alias_lock());
    aliases()[p->alias] = pid;
  }
  started.set_value(true);

  info->hProcess = insert_handle(p);
  info->hThread = insert_handle(p->main_thread);
  info->dwProcessId = static_cast<DWORD>(pid);
  info->dwThreadId = p->alias;
  if (options.capture_stdout) *stdout_fd = pipe_fds[0];
  return TRUE;
}

}  // namespace

bool child_of_alias(DWORD alias, DWORD* pid) {
  std::lock_guard<std::mutex> al(alias_lock());
  auto it = aliases().find(alias);
  if (it == aliases().end()) return false;
  *pid = static_cast<DWORD>(it->second);
  return true;
}

}  // namespace win::detail

using namespace win::detail;

bool win::OpenMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as the ones below are open.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0) return false;
    if (null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return true;
}

std::vector<std::string> win::SplitCommandLine(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0, n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        size_t count = 0;
        while (i < n && line[i] == '\\') ++count, ++i;
        if (i < n && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote to toggle quoting below.
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        // Inside quotes, "" is a literal quote.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += line[i++];
    }
    out.push_back(std::move(arg));
  }
  return out;
}

std::string win::SearchProgram(const std::string& file, const char* path, std::initializer_list<const char*> suffixes) {
  for (const std::string& candidate : exec_candidates(file, path, suffixes)) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

BOOL win::SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options, PROCESS_INFORMATION* info,
                       int* stdout_fd) {
  return spawn(argv, options, nullptr, info, stdout_fd);
}

namespace {
// How often RunChild looks at its child, its limit and its stop.
constexpr int kSliceMs = 100;
}  // namespace

win::ChildOutcome win::RunChild(const std::vector<std::string>& argv, SpawnOptions options, DWORD wait_ms,
                                const std::function<bool()>& stop, DWORD* exit_code, std::string* output,
                                size_t max_output) {
  options.capture_stdout = output != nullptr;
  PROCESS_INFORMATION child{};
  int fd = -1;
  if (!SpawnProcess(argv, options, &child, output != nullptr ? &fd : nullptr)) return ChildOutcome::kNotStarted;
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      wait_ms == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(wait_ms);
  std::string collected;
  char buf[4096];
  auto keep = [&](ssize_t k) {
    const std::size_t room = max_output - std::min(max_output, collected.size());
    collected.append(buf, std::min(room, static_cast<std::size_t>(k)));
  };
  ChildOutcome outcome = ChildOutcome::kEnded;
  for (;;) {
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, kSliceMs);
      if (ready > 0) {
        const ssize_t k = read(fd, buf, sizeof buf);
        if (k > 0) {
          keep(k);
        } else if (k == 0 || errno != EINTR) {
          // Its output closed: from now on only the child is waited for.
          close(fd);
          fd = -1;
        }
      } else if (ready < 0 && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0) break;
    } else if (WaitForSingleObject(child.hProcess, kSliceMs) == WAIT_OBJECT_0) {
      break;
    }
    if (stop && stop()) {
      outcome = ChildOutcome::kStopped;
      break;
    }
    if (Clock::now() >= deadline) {
      outcome = ChildOutcome::kTimedOut;
      break;
    }
  }
  if (fd >= 0) {
    // What it wrote just before it ended is still in the pipe: no more than
    // a pipe holds, whatever its own children go on writing.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t drained = 0;
    for (ssize_t k; drained < (1u << 20) && ((k = read(fd, buf, sizeof buf)) > 0 || (k < 0 && errno == EINTR));) {
      if (k < 0) continue;
      drained += static_cast<std::size_t>(k);
      keep(k);
    }
    close(fd);
  }
  if (outcome != ChildOutcome::kEnded) TerminateProcess(child.hProcess, 1);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  if (output != nullptr) *output = std::move(collected);
  if (outcome == ChildOutcome::kEnded && exit_code != nullptr) *exit_code = known ? code : static_cast<DWORD>(-1);
  return outcome;
}

bool win::RunAndCapture(const std::vector<std::string>& argv, std::string* output, DWORD* exit_code,
                        size_t max_output, DWORD wait_ms) {
  // The output is read (and dropped) even when nobody wants it, so the
  // child's writes never reach our own standard output.
  std::string dropped;
  switch (RunChild(argv, SpawnOptions(), wait_ms, {}, exit_code, output ? output : &dropped, max_output)) {
    case ChildOutcome::kEnded:
      return true;
    case ChildOutcome::kTimedOut:
    case ChildOutcome::kStopped:
      SetLastError(ERROR_TIMEOUT);
      return false;
    case ChildOutcome::kNotStarted:
      break;
  }
  return false;
}

BOOL CreateProcess(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                   DWORD creation_flags, LPVOID environment, LPCSTR current_directory, LPSTARTUPINFOA,
                   LPPROCESS_INFORMATION info) {
  std::vector<std::string> argv = win::SplitCommandLine(command_line ? command_line : "");
  if (application && *application) {
    if (argv.empty()) argv.push_back(application);
    else argv[0] = application;
  }
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  if (environment) {
    for (const char* e = static_cast<const char*>(environment); *e; e += std::strlen(e) + 1) env_strings.push_back(e);
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
  win::SpawnOptions options;
  options.new_process_group = (creation_flags & CREATE_NEW_PROCESS_GROUP) != 0;
  options.current_directory = current_directory;
  // With an application name the program is that path itself, not searched.
  if (application && *application && argv[0].find('/') == std::string::npos) argv[0] = "./" + argv[0];
  return spawn(argv, options, environment ? envp.data() : nullptr, info, nullptr);
}
BOOL CreateProcessA(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES process_sa,
                    LPSECURITY_ATTRIBUTES thread_sa, BOOL inherit_handles, DWORD creation_flags, LPVOID environment,
                    LPCSTR current_directory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info) {
  return CreateProcess(application, command_line, process_sa, thread_sa, inherit_handles, creation_flags,
                       environment, current_directory, startup, info);
}

intptr_t _execv(const char* path, const char* const* argv) {
  if (path == nullptr || *path == '\0' || argv == nullptr || argv[0] == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // A new program begins as a freshly created process would: what this one
  // blocked or ignored must not carry over, but for a hang-up ignored since
  // this process began.
  const bool hangupIgnored = keep_hangup_ignored();
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old;
    if (sig == SIGHUP && hangupIgnored) continue;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  execv(path, const_cast<char* const*>(argv));
  return -1;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  auto p = lookup_process(process);
  if (!p) return FALSE;
  std::lock_guard<std::mutex> lk(p->reap_lock);
  if (p->ended) {
    // Nothing was ended by this call: a caller that takes TRUE as "I stopped
    // it" must not be told so about a child that had already gone.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  p->terminated = true;
  p->terminate_code = exit_code;
  kill(p->pid, SIGKILL);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  auto p = lookup_process(process);
  if (!p) return FALSE;
  if (exit_code == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(dispatcher_lock());
  *exit_code = p->finished ? p->exit_code : STILL_ACTIVE;
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  auto p = lookup_process(process);
  return p ? static_cast<DWORD>(p->pid) : 0;
}
