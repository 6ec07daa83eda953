// Test harness of the framework stand-in: open requests on registered tables
// with conditions, sample them, see pushed rows, inject failures, drive the
// main loop on chosen file descriptors, and reset the framework between
// tests. Production code does not use it.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vog/RequestDetail.h"
#include "vog/TableManager.h"
#include "vog/wygoz.h"

namespace vog {

// Forgets registered tables (their managers stay alive), the loader, the
// command callbacks, products and node settings, the test clock, and clears
// the shutdown latch. Open requests of the forgotten tables are closed.
void ResetForTest();

// Fixes the clock of GOZ_GenerateTimeStamp; seconds 0 returns to the real one.
void SetClockForTest(long seconds, int millis);

// The registered manager of a table, or null.
TableManager* FindTable(const std::string& table);

// The main loop of vogmain on the given input descriptor and output stream.
int Serve(int inFd, FILE* out);

// Executes one line of the line protocol and returns the reply text.
std::string ExecuteLine(const std::string& line);

// A condition for TestRequest.
inline RequestCondition Cond(const std::string& attribute, _IntfOper oper,
                             const std::string& value, bool startsGroup = false) {
  RequestCondition c;
  c.attribute = attribute;
  c.oper = oper;
  c.value = value;
  c.startsGroup = startsGroup;
  return c;
}
inline RequestCondition OrCond(const std::string& attribute, _IntfOper oper,
                               const std::string& value) {
  return Cond(attribute, oper, value, true);
}

// One open request on a registered table, closed by the destructor.
class TestRequest {
 public:
  struct Options {
    std::vector<RequestCondition> conditions;
    _IntfSampleType sampleType = IntfSample_OnDemand;
    std::string situation;
    std::string destination;
    int interval = 0;
  };

  // Opens through the table's registered manager; ok() tells whether it did.
  explicit TestRequest(const std::string& table, Options options);
  explicit TestRequest(const std::string& table) : TestRequest(table, Options()) {}
  ~TestRequest();
  TestRequest(const TestRequest&) = delete;
  TestRequest& operator=(const TestRequest&) = delete;

  bool ok() const { return object_ != nullptr; }
  wygoz* object() const { return object_; }

  // One sample as the framework runs it; returns the rows it dispatched.
  // Threads may sample one request at once; each gets its own sample's rows.
  std::vector<std::string> Sample();
  // Status of the last Sample's Dispatch.
  unsigned LastStatus() const { return lastStatus_.load(); }
  // Rows dispatched outside Sample (pushes through EventArrived), in order.
  std::vector<std::string> Pushed() const;
  void ClearPushed();

  void FailInsertRowAt(unsigned k, unsigned status = GOZ_STATUS_INSERT_FAILED);
  void SetDispatchStatus(unsigned status);
  // Closes the request now (waiting for users of the object).
  void Close();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // rows seen by the sink
  TableManager* manager_ = nullptr;
  wygoz* object_ = nullptr;
  std::atomic<unsigned> lastStatus_{0};
};

}  // namespace vog
