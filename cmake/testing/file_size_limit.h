// A disk that fills, for tests of writers: while a FileSizeLimit lives, no
// file of the process (nor of a program it executes) may grow past `bytes`;
// a write beyond fails with EFBIG instead of raising SIGXFSZ. The limit and
// the signal's disposition are put back when it ends or is lifted, also when
// an assertion leaves the test early.
#pragma once

#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    set_ = getrlimit(RLIMIT_FSIZE, &previous_) == 0;
    rlimit tight = previous_;
    tight.rlim_cur = bytes;
    set_ = set_ && setrlimit(RLIMIT_FSIZE, &tight) == 0;
  }
  ~FileSizeLimit() { Lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // The limit holds now.
  bool ok() const { return set_; }
  // Gives the room back before the end of the scope.
  void Lift() {
    if (lifted_) return;
    if (set_) setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
    lifted_ = true;
  }

 private:
  void (*previousHandler_)(int);
  rlimit previous_{};
  bool set_ = false;
  bool lifted_ = false;
};
