// The built-in installation and workload of the demo.
#include "zbm/autostart.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "zbm/admin.h"
#include "zbm/acctstats.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/installation.h"
#include "zbm/internal.h"
#include "zbm/pubsub.h"
#include "zbm/qmevents.h"
#include "zbm/zbm.h"

namespace zbm {
namespace {

const char* const kWorkloadQueues[] = {"APP.IN", "APP.OUT", "APP.SMALL"};
const char* const kWorkloadChannel = "APP.SVRCONN";
const char* const kWorkloadClient = "10.1.2.4";
const char* const kWorkloadRemoteQueue = "QM2.APP.IN";
// The applications that stay connected between rounds, and their queue.
const char* const kPutterTag = "app_putter";
const char* const kGetterTag = "app_getter";
const char* const kResidentQueue = "APP.IN";
// The sender channel the operator stops and starts now and then.
const char* const kBouncedChannel = "SAMPLE.TO.QM2";

bool Enabled(const char* value) { return value && *value && std::strcmp(value, "0") != 0; }

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class Workload {
 public:
  ~Workload() { Stop(); }

  bool Start(const std::string& qmgr, int intervalMs) {
    std::lock_guard lk(mu_);
    if (thread_.joinable()) return false;
    stop_ = false;
    qmgr_ = qmgr;
    intervalMs_ = intervalMs > 0 ? intervalMs : 1;
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() {
    std::thread t;
    {
      std::lock_guard lk(mu_);
      stop_ = true;
      t = std::move(thread_);
    }
    cv_.notify_all();
    if (t.joinable()) t.join();
  }

  std::atomic<long> puts{0};
  std::atomic<long> gets{0};

 private:
  void Run() {
    // Its calls are the queue manager's own: they never take injections.
    detail::InternalCaller() = true;
    // ... but they stand for applications in its accounting and statistics.
    detail::ApplicationCaller() = true;
    std::mt19937 random(12345);
    // The channel the operator stops and starts raises its events.
    SetAttribute(QueueManagerName(), ObjectKind::Queue, "", detail::kChannelEvent, int32_t(1));
    Resident putter(qmgr_, kPutterTag, ZBOO_OUTPUT);
    Resident getter(qmgr_, kGetterTag, ZBOO_INPUT_SHARED);
    for (long round = 0;; ++round) {
      {
        std::unique_lock lk(mu_);
        if (stop_) return;
      }
      Pass(random);
      Feed(random, putter, getter);
      // Every fourth round the operator stops the sender channel, and starts
      // it again a round later.
      if (round % 4 == 1) Operator("STOP CHANNEL(" + std::string(kBouncedChannel) + ")");
      if (round % 4 == 2) Operator("START CHANNEL(" + std::string(kBouncedChannel) + ")");
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::milliseconds(intervalMs_), [this] { return stop_; });
      if (stop_) return;
    }
  }

  // An application that stays connected with one queue open, so that the
  // connection tables find it whenever they look.
  struct Resident {
    Resident(const std::string& qmgr, const char* tag, ZBLONG options) {
      char name[48];
      SetField(name, qmgr);
      ZBLONG cc = 0, rc = 0;
      ZBCONN(name, &hconn, &cc, &rc);
      if (cc == ZBCC_FAILED) {
        hconn = 0;
        return;
      }
      SetApplication(hconn, tag);
      ZBOD od = NewOD(ZBOT_Q, kResidentQueue);
      ZBOPEN(hconn, &od, options | ZBOO_FAIL_IF_QUIESCING, &hobj, &cc, &rc);
      if (cc == ZBCC_FAILED) hobj = 0;
    }
    ~Resident() {
      ZBLONG cc = 0, rc = 0;
      if (hobj != 0) ZBCLOSE(hconn, &hobj, 0, &cc, &rc);
      if (hconn != 0) ZBDISC(&hconn, &cc, &rc);
    }
    Resident(const Resident&) = delete;
    Resident& operator=(const Resident&) = delete;
    ZBHCONN hconn = 0;
    ZBHOBJ hobj = 0;
  };

  // The resident putter puts one to three messages, the getter takes up to
  // three of what is there.
  void Feed(std::mt19937& random, Resident& putter, Resident& getter) {
    ZBLONG cc = 0, rc = 0;
    const int toPut = putter.hobj != 0 ? std::uniform_int_distribution<int>(1, 3)(random) : 0;
    for (int i = 0; i < toPut; ++i) {
      ZBMD md = NewMD();
      std::memcpy(md.Format, "ZBSTR   ", 8);
      ZBPMO pmo = NewPMO(ZBPMO_NO_SYNCPOINT);
      const char text[] = "order from the resident putter";
      ZBPUT(putter.hconn, putter.hobj, &md, &pmo, ZBLONG(sizeof text - 1), text, &cc, &rc);
      if (cc == ZBCC_FAILED) break;
      ++puts;
    }
    const int toGet = getter.hobj != 0 ? std::uniform_int_distribution<int>(1, 3)(random) : 0;
    for (int i = 0; i < toGet; ++i) {
      ZBMD md = NewMD();
      ZBGMO gmo = NewGMO(ZBGMO_NO_SYNCPOINT | ZBGMO_ACCEPT_TRUNCATED_MSG, 0);
      char buffer[256];
      ZBLONG length = 0;
      ZBGET(getter.hconn, getter.hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      if (cc == ZBCC_FAILED) break;
      ++gets;
    }
  }

  std::string QueueManagerName() {
    if (!qmgr_.empty()) return qmgr_;
    detail::Registry& r = detail::TheRegistry();
    std::lock_guard lk(r.mu);
    return r.defaultName;
  }

  // A command as an operator would give it; its reply is not needed.
  void Operator(const std::string& text) {
    pcf::Message cmd;
    cmd.header.command = 38;  // escape
    cmd.params.push_back(pcf::Param::Int(1017, 1));
    cmd.params.push_back(pcf::Param::Str(3014, text));
    detail::ExecuteCommand(QueueManagerName(), cmd);
  }

  // One round: a few puts and a few gets on each queue; the counts drift
  // but stay around a small depth.
  void Pass(std::mt19937& random) {
    char name[48];
    SetField(name, qmgr_);
    ZBHCONN hc = 0;
    ZBLONG cc = 0, rc = 0;
    ZBCONN(name, &hc, &cc, &rc);
    if (cc == ZBCC_FAILED) return;
    // The application is a client: its calls travel over a channel instance.
    ConnectAsClient(hc, kWorkloadChannel, kWorkloadClient);
    for (const char* queue : kWorkloadQueues) {
      ZBOD od = NewOD(ZBOT_Q, queue);
      ZBHOBJ ho = 0;
      ZBOPEN(hc, &od, ZBOO_OUTPUT | ZBOO_INPUT_SHARED | ZBOO_FAIL_IF_QUIESCING, &ho, &cc, &rc);
      if (cc == ZBCC_FAILED) continue;
      int toPut = std::uniform_int_distribution<int>(1, 6)(random);
      int toGet = std::uniform_int_distribution<int>(0, 6)(random);
      for (int i = 0; i < toPut; ++i) {
        ZBMD md = NewMD();
        std::memcpy(md.Format, "ZBSTR   ", 8);
        ZBPMO pmo = NewPMO(ZBPMO_NO_SYNCPOINT);
        char text[64];
        int n = std::snprintf(text, sizeof text, "workload message %ld", puts.load() + 1);
        ZBPUT(hc, ho, &md, &pmo, n, text, &cc, &rc);
        if (cc == ZBCC_FAILED) break;
        ++puts;
      }
      for (int i = 0; i < toGet; ++i) {
        ZBMD md = NewMD();
        ZBGMO gmo = NewGMO(ZBGMO_NO_SYNCPOINT | ZBGMO_ACCEPT_TRUNCATED_MSG, 0);
        char buffer[256];
        ZBLONG length = 0;
        ZBGET(hc, ho, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
        if (cc == ZBCC_FAILED) break;
        ++gets;
      }
      ZBCLOSE(hc, &ho, 0, &cc, &rc);
    }
    // Something for the sender channel to carry to the second queue manager.
    ZBOD od = NewOD(ZBOT_Q, kWorkloadRemoteQueue);
    ZBMD md = NewMD();
    std::memcpy(md.Format, "ZBSTR   ", 8);
    ZBPMO pmo = NewPMO(ZBPMO_NO_SYNCPOINT);
    const char text[] = "workload message for the remote queue manager";
    ZBPUT1(hc, &od, &md, &pmo, ZBLONG(sizeof text - 1), text, &cc, &rc);
    // A publisher: results for the sample's subscribers, half of them
    // passing the premier-league selector.
    const bool premier = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    Publish(hc, "", "sports/football/results", "workload result",
            {{"league", premier ? "premier" : "other"}});
    ZBDISC(&hc, &cc, &rc);
    RunChannels(qmgr_);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;
  bool stop_ = false;
  std::string qmgr_;
  int intervalMs_ = 5000;
};

Workload& TheWorkload() {
  // Destroyed at exit, which stops the thread; the queue managers it calls
  // are never destroyed.
  static Workload w;
  return w;
}

}  // namespace

std::string AutoStartSource(const char* builtin) {
  if (!Enabled(builtin)) return {};
  if (std::strcmp(builtin, "1") == 0) {
    Installation inst;
    if (FindInstallation(inst, nullptr) && inst.fromRegistry) return "registry";
    return "sample";
  }
  std::string path = builtin;
  if (IsDirectory(path)) path += "/ZBS.INI";
  return path;
}

void AutoStartFromEnvironment() {
  static std::atomic<bool> done{false};
  static std::mutex mu;
  if (done.load()) return;
  std::lock_guard lk(mu);
  if (done.load()) return;
  const char* builtin = std::getenv("VYD_ZBM_BUILTIN");
  if (!Enabled(builtin)) return;
  done = true;
  {
    std::string source = AutoStartSource(builtin);
    std::string error;
    int32_t rc;
    if (source == "sample" || source == "registry") {
      rc = StartInstallation(&error);
    } else {
      Installation inst;
      rc = ReadZbsIni(source, inst, &error) ? StartInstallation(inst, &error) : ZBRC_Q_MGR_NAME_ERROR;
    }
    if (rc != 0) {
      std::fprintf(stderr, "zbm: built-in installation not started (%d): %s\n", static_cast<int>(rc),
                   error.c_str());
      return;
    }
    if (Enabled(std::getenv("VYD_ZBM_WORKLOAD"))) {
      const char* interval = std::getenv("VYD_ZBM_WORKLOAD_INTERVAL");
      int seconds = interval ? std::atoi(interval) : 0;
      TheWorkload().Start("", (seconds > 0 ? seconds : 5) * 1000);
    }
  }
}

bool StartWorkload(const std::string& qmgr, int intervalMs) { return TheWorkload().Start(qmgr, intervalMs); }
void StopWorkload() { TheWorkload().Stop(); }
long WorkloadPuts() { return TheWorkload().puts.load(); }
long WorkloadGets() { return TheWorkload().gets.load(); }

}  // namespace zbm
