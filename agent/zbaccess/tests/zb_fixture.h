// Shared set-up for the queue-manager access tests: a fresh in-process queue
// manager "QM1" (the default one), a clean exception handler, and a message
// log on temporary files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "captured_log.h"
#include "foundation/ConfigFacts.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBException.h"
#include "zbm/control.h"
#include "zbm/defaults.h"

namespace zbtest {

inline TolvaExceptionHandler* H() { return TolvaExceptionHandler::Get(); }

// Type, completion code and reason of the registered exception (0s when none).
struct Registered {
  int type = 0, cc = 0, rc = 0;
  std::string op;
  bool operator==(const Registered&) const = default;
};
inline Registered Current() {
  Registered r;
  const TolvaExceptionFacts e = H()->Facts();
  if (!e.Registered()) return r;
  r.type = e.type;
  r.cc = e.compCode;
  r.rc = e.reason;
  if (r.type == kZBExceptionType || r.type == 3 || r.type == 9) r.op = ZBException::OperationName(e.operation);
  return r;
}

class ZBFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    H()->Remove();
    ConfigFacts::Reset();
    ASSERT_EQ(zbm::CreateQueueManager("QM1"), 0);
    ASSERT_EQ(zbm::SetDefaultQueueManager("QM1"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue("QM1", "APP.IN"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue("QM1", "APP.OUT"), 0);
    ConfigFacts::SetConnectionCCSID(1208);
  }
  void TearDown() override {
    H()->Remove();
    zbm::ClearInjections();
    ConfigFacts::Reset();
  }

  // Puts a committed message straight onto a queue.
  static void PutRaw(const std::string& queue, const std::string& data, const ZBMD* md = nullptr) {
    ZBMD d = md != nullptr ? *md : zbm::NewMD();
    ASSERT_EQ(zbm::PutRaw("QM1", queue, d, data), 0);
  }
  static std::size_t Depth(const std::string& queue) {
    auto contents = zbm::QueueContents("QM1", queue);
    return contents ? contents->size() : 0;
  }

  CapturedLog log_;
};

}  // namespace zbtest
