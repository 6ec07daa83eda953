// A vydlocal child process for the entry tests: chosen environment, its
// standard input and output on pipes, waits with a deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace entry_test {

// A private directory for one test: runtime directory (message channel,
// event log) and files.
inline std::string MakePrivateDir() {
  char tmpl[] = "/tmp/vydentry.XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) return {};
  chmod(dir, 0700);
  return dir;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class Child {
 public:
  // Starts `program` with `args` and exactly the environment variables of
  // `env` (plus PATH and the sanitizer settings of this process).
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    std::vector<std::string> envText;
    for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "HOME", "USER"})
      if (const char* v = std::getenv(keep)) envText.push_back(std::string(keep) + "=" + v);
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    fcntl(stdout_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  void Send(const std::string& text) {
    if (write(stdin_, text.data(), text.size()) < 0) {}
  }
  void CloseInput() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  // Stops reading the child's output: its next write meets a pipe without
  // a reader.
  void CloseOutput() {
    if (stdout_ >= 0) close(stdout_);
    stdout_ = -1;
  }

  // Reads output until `text` appears or the deadline passes.
  bool WaitForOutput(const std::string& text, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!ReadSome(100) && exited_) return output_.find(text) != std::string::npos;
    }
    return true;
  }

  // Waits for the exit; -1 when it did not end in time or was killed by a
  // signal, else the exit code.
  int WaitExit(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!exited_) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      ReadSome(50);
    }
    while (ReadSome(0)) {
    }
    return code_;
  }

  const std::string& Output() const { return output_; }

 private:
  // True when something was read.
  bool ReadSome(int waitMs) {
    if (stdout_ < 0) {
      if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      return false;
    }
    pollfd p{stdout_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(stdout_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::string output_;
};

}  // namespace entry_test
