// The command server thread of a queue manager, and its controls.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "zbm/errlog.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/internal.h"
#include "zbm/qmevents.h"
#include "zbm/zbm.h"

namespace zbm {
namespace detail {

bool& InternalCaller() {
  thread_local bool internal = false;
  return internal;
}

namespace {

const char* const kCommandQueue = "SYSTEM.ADMIN.COMMAND.QUEUE";
// Replies put before they are committed together.
constexpr int kRepliesPerCommit = 32;

class CommandServer {
 public:
  explicit CommandServer(std::string qmgr) : qmgr_(std::move(qmgr)) {}
  CommandServer(const CommandServer&) = delete;
  CommandServer& operator=(const CommandServer&) = delete;
  ~CommandServer() { Stop(); }

  // Starts the thread and waits (briefly) until it holds the command queue.
  void Start() {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::seconds(2), [this] { return holding_ || attempts_ > 0; });
  }
  // Ends the thread: its wait for a command is cut short by breaking its
  // connection, so an idle server costs nothing while it waits.
  void Stop() {
    ZBHCONN waiting = 0;
    {
      std::lock_guard lk(mu_);
      stop_ = true;
      waiting = hconn_;
    }
    cv_.notify_all();
    if (waiting != 0) BreakConnection(waiting);
    if (thread_.joinable()) thread_.join();
  }

  void SilenceNext() {
    std::lock_guard lk(mu_);
    silentNext_ = true;
  }
  void DelayNext(int32_t ms) {
    std::lock_guard lk(mu_);
    delayNext_ = ms;
  }
  void DisturbNext(int32_t repeat, bool unnumberedLast) {
    std::lock_guard lk(mu_);
    repeatNext_ = repeat;
    unnumberedLastNext_ = unnumberedLast;
  }
  void SetForm(int32_t encoding, int32_t ccsid) {
    std::lock_guard lk(mu_);
    encoding_ = encoding;
    ccsid_ = ccsid;
  }
  void SetReversed(bool reversed) {
    std::lock_guard lk(mu_);
    reversed_ = reversed;
  }
  int64_t Read() const { return read_; }

 private:
  void Run();
  // Forgets the thread's connection for Stop, then ends it.
  void Disconnect(ZBHCONN& hc);
  // Reads, answers and puts the replies of one command message.
  void Serve(ZBHCONN hc, const ZBMD& md, const uint8_t* data, std::size_t size);
  // The requester's reply queue while one command is answered: opened at
  // the first reply, closed by the destructor.
  struct ReplyQueue {
    explicit ReplyQueue(ZBHCONN hc) : hconn(hc) {}
    ~ReplyQueue();
    ReplyQueue(const ReplyQueue&) = delete;
    ReplyQueue& operator=(const ReplyQueue&) = delete;
    ZBHCONN hconn;
    ZBHOBJ hobj = 0;
    ZBLONG openReason = 0;  // why the open failed; every reply then fails so
    int uncommitted = 0;    // replies put since the last commit
    // Makes the replies put so far visible to the requester.
    void Commit();
  };
  void PutReply(ReplyQueue& to, const ZBMD& request, pcf::Message reply, int32_t encoding, int32_t ccsid);
  // Sleeps for ms, or less when Stop is called meanwhile.
  void Pause(int32_t ms) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
  }

  const std::string qmgr_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> read_{0};
  std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;
  ZBHCONN hconn_ = 0;         // the thread's connection while it has one
  bool holding_ = false;      // the command queue is open
  int attempts_ = 0;          // failed connect or open attempts
  bool silentNext_ = false;
  int32_t delayNext_ = -1;
  int32_t repeatNext_ = 0;           // sequence number of a reply put twice
  bool unnumberedLastNext_ = false;  // the last reply carries number 0
  int32_t encoding_ = pcf::kEncodingNative;
  int32_t ccsid_ = 0;         // 0 = the queue manager's
  bool reversed_ = false;     // replies list their parameters last first
};

void CommandServer::Disconnect(ZBHCONN& hc) {
  {
    std::lock_guard lk(mu_);
    hconn_ = 0;
  }
  ZBLONG cc, rc;
  ZBDISC(&hc, &cc, &rc);
}

void CommandServer::Run() {
  InternalCaller() = true;
  char name[48];
  SetField(name, qmgr_);
  std::vector<uint8_t> buffer(64 * 1024);
  while (!stop_) {
    ZBLONG cc, rc;
    ZBHCONN hc = 0;
    ZBHOBJ ho = 0;
    ZBCONN(name, &hc, &cc, &rc);
    if (cc == ZBCC_OK) {
      std::lock_guard lk(mu_);
      // A stop that came before the connection was known cannot break it.
      if (stop_) {
        ZBDISC(&hc, &cc, &rc);
        break;
      }
      hconn_ = hc;
    }
    if (hc != 0) {
      ZBOD od = NewOD(ZBOT_Q, kCommandQueue);
      ZBOPEN(hc, &od, ZBOO_INPUT_SHARED | ZBOO_FAIL_IF_QUIESCING, &ho, &cc, &rc);
      if (cc != ZBCC_OK) Disconnect(hc);
    }
    {
      std::lock_guard lk(mu_);
      holding_ = ho != 0;
      if (!holding_) ++attempts_;
    }
    cv_.notify_all();
    if (!ho) {
      Pause(50);  // the queue manager is stopped or quiescing: try again
      continue;
    }
    while (!stop_) {
      ZBMD md = NewMD();
      // Waits until a command comes, the queue manager leaves the running
      // state, or Stop breaks the connection.
      ZBGMO gmo = NewGMO(ZBGMO_WAIT | ZBGMO_NO_SYNCPOINT | ZBGMO_FAIL_IF_QUIESCING, ZBWI_UNLIMITED);
      ZBLONG len = 0;
      ZBGET(hc, ho, &md, &gmo, ZBLONG(buffer.size()), buffer.data(), &len, &cc, &rc);
      if (rc == ZBRC_TRUNCATED_MSG_FAILED) {
        buffer.resize(std::size_t(len));  // the message stays; read it again whole
        continue;
      }
      if (rc == ZBRC_NO_MSG_AVAILABLE) continue;
      if (cc == ZBCC_FAILED) break;
      ++read_;
      Serve(hc, md, buffer.data(), std::size_t(len));
    }
    {
      std::lock_guard lk(mu_);
      holding_ = false;
    }
    ZBCLOSE(hc, &ho, ZBCO_NONE, &cc, &rc);
    Disconnect(hc);
    if (!stop_) Pause(50);
  }
}

void CommandServer::Serve(ZBHCONN hc, const ZBMD& md, const uint8_t* data, std::size_t size) {
  // Only PCF commands are answered; anything else on the queue is dropped.
  if (std::memcmp(md.Format, ZBFMT_ADMIN, 8) != 0) return;
  bool silent, unnumberedLast, reversed;
  int32_t delay, repeat, encoding, ccsid;
  {
    std::lock_guard lk(mu_);
    silent = silentNext_;
    silentNext_ = false;
    delay = delayNext_;
    delayNext_ = -1;
    repeat = repeatNext_;
    repeatNext_ = 0;
    unnumberedLast = unnumberedLastNext_;
    unnumberedLastNext_ = false;
    encoding = encoding_;
    ccsid = ccsid_;
    reversed = reversed_;
  }
  if (silent) return;
  if (delay > 0) Pause(delay);
  if (stop_) return;

  auto qmCcsid = [&] {
    auto a = QueueManagerAttributes(qmgr_);
    if (a)
      if (auto it = a->find(ZBIA_CODED_CHAR_SET_ID); it != a->end())
        if (auto* v = std::get_if<int32_t>(&it->second)) return *v;
    return int32_t(1208);
  }();
  if (ccsid == 0) ccsid = qmCcsid;

  // Each reply is put as soon as the next one is made, so an answer over
  // many objects is never held whole; only the last waits, to carry the
  // last-message flag and to follow the command's event and error-log entry.
  int32_t sequence = 0;
  ReplyQueue replyQueue(hc);
  auto put = [&](pcf::Message reply, bool last) {
    reply.header.msgSeqNumber = ++sequence;
    reply.header.control = last ? 1 : 0;
    if (last && unnumberedLast) reply.header.msgSeqNumber = 0;
    if (reversed) std::reverse(reply.params.begin(), reply.params.end());
    pcf::ConvertTexts(reply.params, qmCcsid, ccsid);
    if (repeat != 0 && sequence == repeat) PutReply(replyQueue, md, reply, encoding, ccsid);
    PutReply(replyQueue, md, std::move(reply), encoding, ccsid);
  };
  std::optional<pcf::Message> held;   // the latest reply, not yet put
  std::optional<pcf::Message> first;  // what the error log needs of the first
  ReplyStream out([&](pcf::Message reply) {
    if (!first) {
      first = pcf::Message();
      first->header = reply.header;
      if (reply.header.compCode == ZBCC_FAILED) first->params = reply.params;
    }
    if (held) put(std::move(*held), false);
    held = std::move(reply);
  });
  pcf::Message cmd;
  if (!pcf::Decode(data, size, pcf::IsBigEndian(md.Encoding), cmd)) {
    pcf::Message err;
    err.header.type = pcf::kResponse;
    err.header.compCode = ZBCC_FAILED;
    err.header.reason = kRcCommandFailed;
    out.Add(std::move(err));
  } else {
    pcf::ConvertTexts(cmd.params, md.CodedCharSetId > 0 ? md.CodedCharSetId : qmCcsid, qmCcsid);
    // The command acts for the user its message names; one that names none
    // is not thereby the queue manager's own.
    std::string requester = Trim(md.UserIdentifier, sizeof md.UserIdentifier);
    if (requester.empty()) requester = kNoUserIdentifier;
    ExecuteCommand(qmgr_, cmd, out, requester);
    RaiseCommandEvent(qmgr_, md, cmd);
    if (first) NoteCommandResult(qmgr_, cmd, *first);
  }
  if (held) put(std::move(*held), true);
}

void CommandServer::ReplyQueue::Commit() {
  if (uncommitted == 0) return;
  ZBLONG cc, rc;
  ZBCMIT(hconn, &cc, &rc);
  uncommitted = 0;
}

CommandServer::ReplyQueue::~ReplyQueue() {
  Commit();
  ZBLONG cc, rc;
  if (hobj != 0) ZBCLOSE(hconn, &hobj, ZBCO_NONE, &cc, &rc);
}

void CommandServer::PutReply(ReplyQueue& to, const ZBMD& request, pcf::Message reply, int32_t encoding,
                             int32_t ccsid) {
  const std::string replyQ = FieldText(request.ReplyToQ);
  if (replyQ.empty()) return;  // nowhere to answer
  const std::vector<uint8_t> bytes = pcf::Encode(reply, pcf::IsBigEndian(encoding));
  ZBLONG cc = ZBCC_OK, rc = 0;
  // The reply queue is opened once for all replies of a command.
  if (to.hobj == 0 && to.openReason == 0) {
    ZBOD od = NewOD(ZBOT_Q, replyQ);
    std::memcpy(od.ObjectQMgrName, request.ReplyToQMgr, 48);
    // A reply addressed to this queue manager by name is a local put.
    if (FieldText(request.ReplyToQMgr) == qmgr_) SetField(od.ObjectQMgrName, "");
    ZBOPEN(to.hconn, &od, ZBOO_OUTPUT, &to.hobj, &cc, &rc);
    if (cc == ZBCC_FAILED) to.openReason = rc;
  }
  ZBMD md = NewMD();
  std::memcpy(md.Format, ZBFMT_ADMIN, 8);
  md.MsgType = ZBMT_REPLY;
  std::memcpy(md.CorrelId, request.MsgId, 24);
  md.Encoding = encoding;
  md.CodedCharSetId = ccsid;
  md.Persistence = request.Persistence == ZBPER_PERSISTENT ? ZBPER_PERSISTENT : ZBPER_NOT_PERSISTENT;
  md.Priority = request.Priority >= 0 ? request.Priority : 0;
  if (to.openReason != 0) {
    cc = ZBCC_FAILED;
    rc = to.openReason;
  } else {
    // Replies become visible a batch at a time (Commit), so a requester
    // reading while the answer is made wakes once per batch, not per reply.
    ZBPMO pmo = NewPMO(ZBPMO_SYNCPOINT | ZBPMO_NEW_MSG_ID);
    ZBPUT(to.hconn, to.hobj, &md, &pmo, ZBLONG(bytes.size()), bytes.data(), &cc, &rc);
    if (cc != ZBCC_FAILED && ++to.uncommitted >= kRepliesPerCommit) to.Commit();
  }
  // A reply that cannot be put (reply queue gone, full) goes to the
  // dead-letter queue; the requester's time-out deals with the silence.
  if (cc == ZBCC_FAILED) DeadLetterReply(qmgr_, rc, replyQ, FieldText(request.ReplyToQMgr), md, bytes);
}

struct Servers {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<CommandServer>> byQmgr;
};

Servers& TheServers() {
  static Servers* s = [] {
    auto* p = new Servers;  // never destroyed: servers are stopped at exit instead
    std::atexit([] {
      std::map<std::string, std::shared_ptr<CommandServer>> all;
      {
        std::lock_guard lk(TheServers().mu);
        all.swap(TheServers().byQmgr);
      }
      for (auto& [n, s] : all) s->Stop();
    });
    return p;
  }();
  return *s;
}

std::shared_ptr<CommandServer> Find(const std::string& qmgr) {
  Servers& s = TheServers();
  std::lock_guard lk(s.mu);
  auto it = s.byQmgr.find(qmgr);
  return it == s.byQmgr.end() ? nullptr : it->second;
}

std::string Name(const AttrMap& m, int32_t id) {
  auto it = m.find(id);
  const std::string* s = it == m.end() ? nullptr : std::get_if<std::string>(&it->second);
  return s ? *s : std::string();
}

}  // namespace

void StopCommandServerOf(const std::string& qmgr) {
  std::shared_ptr<CommandServer> s;
  {
    Servers& all = TheServers();
    std::lock_guard lk(all.mu);
    auto it = all.byQmgr.find(qmgr);
    if (it == all.byQmgr.end()) return;
    s = it->second;
    all.byQmgr.erase(it);
  }
  s->Stop();
}

}  // namespace detail

using namespace detail;

int32_t StartCommandServer(const std::string& qmgr) {
  if (!FindQm(qmgr)) return ZBRC_Q_MGR_NAME_ERROR;
  if (!ObjectAttributes(qmgr, ObjectKind::Queue, kCommandQueue))
    DefineLocalQueue(qmgr, kCommandQueue, 3000);
  auto s = std::make_shared<CommandServer>(qmgr);
  {
    Servers& all = TheServers();
    std::lock_guard lk(all.mu);
    if (all.byQmgr.count(qmgr)) return ZBRC_OBJECT_ALREADY_EXISTS;
    all.byQmgr[qmgr] = s;
  }
  s->Start();
  return 0;
}

int32_t StopCommandServer(const std::string& qmgr) {
  if (!Find(qmgr)) return ZBRC_UNKNOWN_OBJECT_NAME;
  StopCommandServerOf(qmgr);
  return 0;
}

bool CommandServerRunning(const std::string& qmgr) { return Find(qmgr) != nullptr; }

int32_t SilenceNextCommand(const std::string& qmgr) {
  auto s = Find(qmgr);
  if (!s) return ZBRC_UNKNOWN_OBJECT_NAME;
  s->SilenceNext();
  return 0;
}

int32_t DelayNextCommand(const std::string& qmgr, int32_t delayMs) {
  auto s = Find(qmgr);
  if (!s) return ZBRC_UNKNOWN_OBJECT_NAME;
  s->DelayNext(delayMs);
  return 0;
}

int32_t DisturbNextReplies(const std::string& qmgr, int32_t repeat, bool unnumberedLast) {
  auto s = Find(qmgr);
  if (!s) return ZBRC_UNKNOWN_OBJECT_NAME;
  s->DisturbNext(repeat, unnumberedLast);
  return 0;
}

int32_t SetCommandReplyForm(const std::string& qmgr, int32_t encoding, int32_t ccsid) {
  auto s = Find(qmgr);
  if (!s) return ZBRC_UNKNOWN_OBJECT_NAME;
  if (ccsid < 0) return ZBRC_FORMAT_ERROR;
  s->SetForm(encoding, ccsid);
  return 0;
}

int32_t ReverseReplyParameters(const std::string& qmgr, bool reversed) {
  auto s = Find(qmgr);
  if (!s) return ZBRC_UNKNOWN_OBJECT_NAME;
  s->SetReversed(reversed);
  return 0;
}

int64_t CommandsRead(const std::string& qmgr) {
  auto s = Find(qmgr);
  return s ? s->Read() : 0;
}

int32_t AddChannelStatus(const std::string& qmgr, AttrMap instance) {
  auto qm = FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  if (Name(instance, 3501).empty()) return ZBRC_UNKNOWN_OBJECT_NAME;
  // Every run of a channel has begun at some time: an instance that does not
  // say when began now.
  if (!instance.count(3529) || !instance.count(3528)) {
    auto [date, time] = LocalDateTime(std::chrono::system_clock::now());
    instance.try_emplace(3529, std::move(date));
    instance.try_emplace(3528, std::move(time));
  }
  // Each instance runs in an agent of its own, named unless the caller names it.
  if (!instance.count(kChannelJobName)) instance.emplace(kChannelJobName, NewChannelJobName());
  // A new instance takes its place in the status walk when the walk first
  // meets it, whatever a copied instance carried.
  instance.erase(kStatusWalkOrder);
  std::lock_guard lk(qm->mu);
  qm->channelStatus.push_back(std::move(instance));
  // An instance that is running has just started.
  const AttrMap& added = qm->channelStatus.back();
  if (auto it = added.find(1527); it != added.end() && std::get_if<int32_t>(&it->second) &&
                                  std::get<int32_t>(it->second) == 3)
    RaiseChannelStarted(*qm, added);
  return 0;
}

int32_t ClearChannelStatus(const std::string& qmgr, const std::string& channel) {
  auto qm = FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  std::erase_if(qm->channelStatus, [&](const AttrMap& m) { return channel.empty() || Name(m, 3501) == channel; });
  return 0;
}

std::optional<std::vector<AttrMap>> ChannelStatuses(const std::string& qmgr) {
  auto qm = FindQm(qmgr);
  if (!qm) return std::nullopt;
  std::vector<AttrMap> instances;
  {
    std::lock_guard lk(qm->mu);
    instances = qm->channelStatus;
  }
  for (AttrMap& instance : instances) instance.erase(kStatusWalkOrder);  // the walk's, not the instance's
  return instances;
}

int32_t AddClusterQueueManager(const std::string& qmgr, AttrMap entry) {
  auto qm = FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  if (Name(entry, 3501).empty() || Name(entry, 2031).empty()) return ZBRC_UNKNOWN_OBJECT_NAME;
  std::lock_guard lk(qm->mu);
  qm->clusterQmgrs.push_back(std::move(entry));
  return 0;
}

}  // namespace zbm
