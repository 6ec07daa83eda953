/*
 * Lets a test open a request on a registered table, collect its rows and return the framework to
 * an empty state afterwards. The sink given to the table object sorts rows by a flag: those sent
 * during Sample go to one list, others to the pushed list. Sample holds the object for its whole
 * run, which keeps the two apart.
 */
#include "vog/harness.h"

#include <mutex>

#include "vog/Framework.h"

namespace vog {

struct TestRequest::Shared {
  std::mutex mutex;  // guards the fields below
  bool inSample = false;
  std::vector<std::string> sampled;
  std::vector<std::string> pushed;
};

void ResetForTest() {
  CloseWatches();
  std::vector<TableManager*> tables = RegisteredTables();
  // Runs without the state lock: Shutdown waits for threads using an object, and such a thread may
  // need that lock, for instance in GOZ_GenerateTimeStamp.
  for (TableManager* t : tables) t->Shutdown();
  FrameworkState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    // Managers are kept, not deleted, because a loader may register the same one again after the
    // reset.
    for (auto& [name, manager] : s.tables) s.retired.push_back(manager);
    s.tables.clear();
    s.loader = nullptr;
    s.offered.clear();
    s.callbacks.clear();
    s.products.clear();
    s.affinity.clear();
    s.nodeType.clear();
    s.subsystemId.clear();
    s.hostname.clear();
    s.fixedClockSeconds = 0;
    s.fixedClockMillis = 0;
  }
  ResetShutdown();
}

void SetClockForTest(long seconds, int millis) {
  FrameworkState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.fixedClockSeconds = seconds;
  s.fixedClockMillis = millis;
}

TestRequest::TestRequest(const std::string& table, Options options)
    : shared_(std::make_shared<Shared>()) {
  manager_ = FindTable(table);
  if (manager_ == nullptr) return;
  RequestDetail request;
  request.table = manager_->Table();
  request.application = manager_->Application();
  request.conditions = options.conditions;
  request.sampleType = options.sampleType;
  request.situationName = options.situation;
  request.destinationNode = options.destination;
  request.interval = options.interval;
  std::shared_ptr<Shared> shared = shared_;
  // The sink captures the shared block and not this, so its lists live as long as any copy of the
  // sink.
  request.sink = [shared](const wygoz&, const char* rows, int count, unsigned size) {
    std::lock_guard<std::mutex> guard(shared->mutex);
    auto& into = shared->inSample ? shared->sampled : shared->pushed;
    // Rows lie back to back: with size 40, row 2 starts at byte 80. The explicit length keeps zero
    // bytes inside a row.
    for (int i = 0; i < count; ++i) into.emplace_back(rows + static_cast<std::size_t>(i) * size, size);
    return 0u;
  };
  object_ = manager_->Open(&request, nullptr);
}

TestRequest::~TestRequest() { Close(); }

std::vector<std::string> TestRequest::Sample() {
  if (object_ == nullptr) return {};
  // The use lock taken here keeps pushes and samples of other threads out
  // of this sample, so its rows are collected, and taken, while it is held.
  wygoz* held = wygoz::UseHandle(object_->Handle());
  {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->sampled.clear();
    shared_->inSample = true;
  }
  // The shared mutex must be free here, since the sink locks it during Dispatch.
  const unsigned status = RunSample(object_);
  std::vector<std::string> rows;
  {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->inSample = false;
    rows.swap(shared_->sampled);
  }
  lastStatus_.store(status);
  // Dropped only after inSample is false, or another thread's push could land among the sampled
  // rows.
  if (held != nullptr) held->Drop();
  return rows;
}

std::vector<std::string> TestRequest::Pushed() const {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  return shared_->pushed;
}

void TestRequest::ClearPushed() {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  shared_->pushed.clear();
}

void TestRequest::FailInsertRowAt(unsigned k, unsigned status) {
  if (object_ != nullptr) object_->FailInsertRowAt(k, status);
}

void TestRequest::SetDispatchStatus(unsigned status) {
  if (object_ != nullptr) object_->SetDispatchStatus(status);
}

void TestRequest::Close() {
  if (object_ != nullptr && manager_ != nullptr) manager_->Close(object_);
  // Cleared so that a second Close, such as the destructor's, does nothing.
  object_ = nullptr;
}

}  // namespace vog
