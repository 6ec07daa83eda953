// A message log on temporary files, shared by the queue-manager access and
// PCF tests.
#pragma once

#include <cstdio>
#include <string>

#include "foundation/Log.h"
#include "foundation/tests/file_text.h"

namespace zbtest {

// Installs a Log on temporary files as g_log for its lifetime.
class CapturedLog {
 public:
  CapturedLog() : out_(std::tmpfile()), err_(std::tmpfile()), log_(out_, err_), previous_(g_log) { g_log = &log_; }
  ~CapturedLog() {
    g_log = previous_;
    std::fclose(out_);
    std::fclose(err_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::string Errors() { return vydtest::WholeText(err_); }
  int Count(const std::string& id) {
    std::string all = Errors();
    int n = 0;
    for (std::size_t p = all.find(id); p != std::string::npos; p = all.find(id, p + 1)) ++n;
    return n;
  }

 private:
  FILE* out_;
  FILE* err_;
  Log log_;
  Log* previous_;
};

}  // namespace zbtest
