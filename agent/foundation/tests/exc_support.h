// Test support for the exception, signal and conversion tests: a message log
// on temporary files installed as the process-wide log, and fake
// queue-manager objects behind the layer hooks.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "foundation/Log.h"
#include "foundation/ZBLayerHooks.h"
#include "foundation/tests/file_text.h"

namespace exc_test {

// Installs a Log writing to temporary files as g_log for its lifetime.
class CapturedLog {
 public:
  CapturedLog() : out_(std::tmpfile()), err_(std::tmpfile()), log_(out_, err_) {
    previous_ = g_log;
    g_log = &log_;
  }
  ~CapturedLog() {
    g_log = previous_;
    std::fclose(out_);
    std::fclose(err_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Everything written to the error stream so far.
  std::string Errors() { return vydtest::WholeText(err_); }
  std::string Output() { return vydtest::WholeText(out_); }
  // Number of lines in the error stream that contain `id` ("VYDMI101E").
  int Count(const std::string& id) {
    std::string all = Errors();
    int n = 0;
    for (std::size_t pos = all.find(id); pos != std::string::npos; pos = all.find(id, pos + 1)) ++n;
    return n;
  }
  void Clear() {
    Truncate(out_);
    Truncate(err_);
  }

 private:
  static void Truncate(FILE* f) {
    std::fflush(f);
    if (ftruncate(fileno(f), 0) == 0) std::rewind(f);
  }

  FILE* out_;
  FILE* err_;
  Log log_;
  Log* previous_ = nullptr;
};

// Fake connection and queue the hooks understand.
struct FakeConn {
  char name[ZB_NAME_SIZE] = "QM1";
  int cleanups = 0;
  int backouts = 0;
};
struct FakeQueue {
  FakeConn* conn = nullptr;
  char name[ZB_NAME_SIZE] = "";
  char dynamicName[ZB_NAME_SIZE] = "";
};
struct FakeReply {
  int compCode = -1;
  int reason = -1;
};

inline FakeConn* AsFake(const ZBInterface* c) { return reinterpret_cast<FakeConn*>(const_cast<ZBInterface*>(c)); }
inline FakeQueue* AsFake(const ZBOpenQueue* q) { return reinterpret_cast<FakeQueue*>(const_cast<ZBOpenQueue*>(q)); }
inline ZBInterface* AsConn(FakeConn* c) { return reinterpret_cast<ZBInterface*>(c); }
inline ZBOpenQueue* AsQueue(FakeQueue* q) { return reinterpret_cast<ZBOpenQueue*>(q); }
inline PCFMessage* AsReply(FakeReply* r) { return reinterpret_cast<PCFMessage*>(r); }

inline const ZBLayerHooks* FakeHooks() {
  static const ZBLayerHooks hooks = {
      [](const ZBInterface*) { return 1ull; },
      [](const ZBOpenQueue*) { return 1ull; },
      [](const ZBInterface* c, unsigned long long, char out[ZB_NAME_SIZE]) { std::strcpy(out, AsFake(c)->name); },
      [](ZBInterface* c, unsigned long long) { ++AsFake(c)->cleanups; },
      [](ZBInterface* c) { ++AsFake(c)->backouts; },
      [](const ZBOpenQueue* q, unsigned long long) { return AsConn(AsFake(q)->conn); },
      [](const ZBOpenQueue* q, unsigned long long, char out[ZB_NAME_SIZE]) { std::strcpy(out, AsFake(q)->name); },
      [](const ZBOpenQueue* q, unsigned long long, char out[ZB_NAME_SIZE]) {
        std::strcpy(out, AsFake(q)->dynamicName);
      },
      [](PCFMessage* r, int cc, int rc) {
        reinterpret_cast<FakeReply*>(r)->compCode = cc;
        reinterpret_cast<FakeReply*>(r)->reason = rc;
      },
  };
  return &hooks;
}

}  // namespace exc_test
