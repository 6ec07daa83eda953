// Inquire Queue "*" on demand with 10,000 and 50,000 local queues: a framework
// thread walks VYD_GetQueueInfo to its end while a second thread plays the
// collection thread. The reference is the same command put and its replies
// got straight through the API, without the request machinery or the rows.
//
// Reported per walk: wall time, rows per second (rows_per_s) and the peak
// resident memory (rss_peak_MB); the ratio of walk to reference is printed at
// the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/QueueMessageProcessorClock.h"
#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "requests/VYD_GetQueueInfo.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/pcf.h"
#include "zbm/zbm.h"
#include "ratio_reporter.h"

namespace {

// Compares two ways of listing the same set of simulated queues. The demand walk goes through an
// agent whose background thread serves the requests, while the reference puts the command and gets
// the replies on one thread. Both sides build their queue manager before timing starts and add up
// rows over all iterations, so the two rates compare directly.
constexpr const char* kQmgr = "BENCH.QM";
constexpr const char* kReply = "VYD.GOZ.AGENT.QUEUE";

double PeakResidentMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // On Linux ru_maxrss is in kilobytes, so 204800 gives 200 MB. It is a high-water mark for the
  // whole process and never falls, so a reading also covers the benchmarks that ran earlier.
  return u.ru_maxrss / 1024.0;
}

void DefineQueueManager(int queues) {
  zbm::Reset();
  zbm::QueueManagerOptions options;
  options.commandServer = true;
  zbm::CreateQueueManager(kQmgr, options);
  zbm::DefineLocalQueue(kQmgr, kReply, 1000000);
  zbm::DefineLocalQueue(kQmgr, "RAW.REPLY", 1000000);
  char name[32];
  for (int i = 0; i < queues; ++i) {
    // Zero padding keeps the names equally long: 42 becomes Q.000042.
    std::snprintf(name, sizeof name, "Q.%06d", i);
    zbm::DefineLocalQueue(kQmgr, name);
  }
}

// The monitored resource, a request server and the collection thread.
class Agent {
 public:
  Agent() {
    TolvaExceptionHandler::Get()->Remove();
    QueueMessageProcessorClock::Install(&clock_);
    manager_ = new ZBManagerResource(kQmgr, kReply);
    g_monitoredManager = manager_;
    // The connection must be set before the command server is built, because that constructor is
    // passed manager_->Connection().
    manager_->SetConnection(new ZBInterface(kQmgr));
    manager_->SetCommandServer(
        new SystemCommandServer("SYSTEM.ADMIN.COMMAND.QUEUE", kReply, nullptr, manager_->Connection()));
    manager_->SetCommandLevel(910);
    manager_->SetRequestServer(new RequestServer(manager_));
    manager_->ManagerData().SetStatus(1);
    // Started last, since the loop uses the request server and the command server from its first
    // pass.
    thread_ = std::thread([this] {
      while (running_) {
        manager_->ResourceLock().get(1, 0);
        manager_->GetRequestServer()->Process();
        manager_->CommandServer()->ProcessSysCommandMessages(1);
        manager_->ResourceLock().release(1);
        // Sleeping after the release leaves the lock free between passes.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~Agent() {
    running_ = false;
    // The join must come before the delete, because the loop dereferences manager_ until it sees
    // the flag. Destroying a joinable std::thread would also terminate the process.
    thread_.join();
    delete manager_;
    g_monitoredManager = nullptr;
    QueueMessageProcessorClock::Install(nullptr);
  }

 private:
  ManualProcessorClock clock_;
  ZBManagerResource* manager_ = nullptr;
  // Atomic because the destructor writes it while the loop reads it.
  std::atomic<bool> running_{true};
  std::thread thread_;
};

void BM_DemandWalk(benchmark::State& state) {
  DefineQueueManager(static_cast<int>(state.range(0)));
  Agent agent;
  long rows = 0;
  for (auto _ : state) {
    // A null request starts a new walk; its address goes into every call, so the walk's state
    // carries over from row to row. Any return other than 1 ends the walk.
    DemandRequest* request = nullptr;
    vyd_qmq_data_row row{};
    while (VYD_GetQueueInfo(&row, &request, "*", kQmgr, 0, nullptr) == 1) ++rows;
  }
  // kIsRate divides the total by the elapsed time: 30,000 rows in 1.5 s give 20,000.
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["rss_peak_MB"] = PeakResidentMB();
}

// The command put and every reply got and decoded, nothing kept.
void BM_Reference(benchmark::State& state) {
  DefineQueueManager(static_cast<int>(state.range(0)));
  ZBHCONN hc = 0;
  ZBLONG cc = 0, rc = 0;
  ZBCONN(kQmgr, &hc, &cc, &rc);
  ZBOD od = zbm::NewOD(ZBOT_Q, "RAW.REPLY");
  ZBHOBJ reply = 0;
  ZBOPEN(hc, &od, ZBOO_INPUT_SHARED, &reply, &cc, &rc);
  zbm::pcf::Message cmd;
  cmd.header.command = 13;
  cmd.params = {zbm::pcf::Param::Str(2016, "*"), zbm::pcf::Param::Int(20, 1001), zbm::pcf::Param::Int(1083, 0),
                zbm::pcf::Param::IntList(1002, {1009})};
  // Encoded once, as every iteration sends the same bytes.
  const std::vector<uint8_t> bytes = zbm::pcf::Encode(cmd);
  std::vector<char> buffer(64 * 1024);
  long rows = 0;
  for (auto _ : state) {
    ZBOD cq = zbm::NewOD(ZBOT_Q, "SYSTEM.ADMIN.COMMAND.QUEUE");
    ZBMD md = zbm::NewMD();
    // Format takes exactly eight characters, blank padded and without a terminator.
    std::memcpy(md.Format, "ZBADMIN ", 8);
    md.MsgType = 1;
    zbm::SetField(md.ReplyToQ, "RAW.REPLY");
    ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT | ZBPMO_NEW_MSG_ID);
    ZBPUT1(hc, &cq, &md, &pmo, ZBLONG(bytes.size()), bytes.data(), &cc, &rc);
    for (bool last = false; !last;) {
      ZBMD in = zbm::NewMD();
      ZBGMO gmo = zbm::NewGMO(ZBGMO_WAIT | ZBGMO_NO_SYNCPOINT, 60000);
      ZBLONG length = 0;
      ZBGET(hc, reply, &in, &gmo, ZBLONG(buffer.size()), buffer.data(), &length, &cc, &rc);
      // Only a failed get, such as an expired wait, stops here; a warning goes on to the decoder.
      if (cc == ZBCC_FAILED) break;
      zbm::pcf::Message m;
      if (!zbm::pcf::Decode(reinterpret_cast<const uint8_t*>(buffer.data()), std::size_t(length), false, m)) break;
      // The final reply marks itself with control 1 and is still counted below before the loop
      // ends.
      last = m.header.control == 1;
      ++rows;
    }
  }
  ZBCLOSE(hc, &reply, 0, &cc, &rc);
  ZBDISC(&hc, &cc, &rc);
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["rss_peak_MB"] = PeakResidentMB();
}

// Real time is used because the demand walk's work runs largely on another thread, which the main
// thread's CPU time would miss.
BENCHMARK(BM_Reference)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DemandWalk)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    std::printf("(Inquire Queue *: demand walk over the bare round trip, by number of queues)\n");
    r.PrintRatio("BM_DemandWalk/10000", "BM_Reference/10000");
    r.PrintRatio("BM_DemandWalk/50000", "BM_Reference/50000");
  });
}
