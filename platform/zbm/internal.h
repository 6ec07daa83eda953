// Internal state of the in-process queue managers. Not installed for callers.
//
// Locking: the registry mutex guards the maps of queue managers, connections
// and injections; each queue manager's mutex guards everything inside it,
// including its connections' handles and units of work. The registry mutex is
// taken before a queue manager's, never after.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zbm/control.h"
#include "zbm/pcf.h"
#include "zbm/zbm_records.h"

namespace zbm::detail {

using Clock = std::chrono::steady_clock;

// A name as a queue manager compares it: without the blanks (or zero bytes)
// that pad it to its field.
inline std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// A trailing '*' makes a name generic; anything else must match exactly.
inline bool Matches(const std::string& generic, const std::string& name) {
  if (!generic.empty() && generic.back() == '*')
    return name.compare(0, generic.size() - 1, generic, 0, generic.size() - 1) == 0;
  return generic == name;
}

struct Message {
  ZBMD md{};                    // full descriptor; version-2 fields always meaningful
  std::vector<uint8_t> data;
  Clock::time_point arrived;    // start of the expiry count
  uint64_t putUow = 0;          // unit of work that put it, until committed
  uint64_t getUow = 0;          // unit of work that got it, until committed
  int32_t rank = 0;             // priority it is delivered at, fixed when it lands (Object::Insert)
};

struct Object {
  ObjectKind kind = ObjectKind::Queue;
  std::string name;
  AttrMap attrs;
  AttrMap fakes;                // answered by inquiries in place of the real value
  bool deleted = false;
  bool damaged = false;         // inquiries answer 2101 for it (SetObjectDamaged)
  // Queues only.
  using MessageMap = std::map<uint64_t, std::shared_ptr<Message>>;
  // Where a message stands in the order gets and browses take them: higher
  // rank first, then earlier arrival. A cursor keeps its place after its
  // message is gone, so a browse goes on from where it was.
  struct Place {
    int32_t rank = 0;
    uint64_t key = 0;           // arrival key, 0 = no place yet
    bool operator<(const Place& o) const { return rank != o.rank ? rank > o.rank : key < o.key; }
  };
  using DeliveryOrder = std::map<Place, MessageMap::iterator>;
  MessageMap messages;          // key: arrival order; change only through the members below
  DeliveryOrder order;          // the same messages in delivery order
  int32_t heldByGets = 0;       // messages got under a unit of work not yet ended
  int32_t withExpiry = 0;       // messages that can expire
  // Keys of the messages that can expire, by the time they do: a sweep takes
  // what is due without walking a deep queue on every call.
  std::multimap<Clock::time_point, uint64_t> expiries;
  int32_t openInput = 0;
  int32_t openOutput = 0;
  int32_t openExclusive = 0;
  bool temporaryDynamic = false;
  bool permanentDynamic = false;
  QueueStatistics stats;
  Clock::time_point statsSince = Clock::now();  // start of the statistics interval
  std::chrono::system_clock::time_point lastPut{}, lastGet{};  // zero until the first one
  Clock::time_point serviceTimer = Clock::now();  // last get, or the put to an empty queue

  int32_t Int(int32_t id, int32_t dflt = 0) const;
  std::string Str(int32_t id) const;
  int32_t QueueType() const { return Int(ZBIA_Q_TYPE, ZBQT_LOCAL); }

  // Keep the counters and the delivery order above in step with the
  // messages. Insert ranks a message by its priority (at most maxPriority)
  // on a queue that delivers by priority, by the queue's default priority on
  // one that delivers by arrival: all alike there, and a queue switched from
  // one sequence to the other keeps the order of what it already holds.
  void Insert(uint64_t key, std::shared_ptr<Message> m, int32_t maxPriority);
  MessageMap::iterator Erase(MessageMap::iterator it);
  void Hold(Message& m, uint64_t uow);
  void Release(Message& m);
  void Clear();
};

struct Handle {
  std::shared_ptr<Object> target;    // queue that gets and puts act on (resolved)
  std::shared_ptr<Object> inquired;  // object that inquiries describe (alias, remote def)
  std::string openedName;            // name the caller opened (alias name)
  int32_t options = 0;
  bool isQmgr = false;
  bool createdDynamic = false;       // this handle made target as a temporary dynamic queue
  bool inputExclusive = false;
  // Remote puts: the transmission header's destination.
  bool viaXmit = false;
  std::string remoteQ, remoteQMgr;
  std::string altUser;
  Object::Place cursor;              // place of the message under the browse cursor, key 0 = none yet
  bool hasContext = false;
  ZBMD savedContext{};               // descriptor of the last message got through this handle
  bool waiting = false;              // a get waits on it: the handle is active
};

struct QueueManager;
struct PubSub;

struct Connection {
  ZBHCONN id = 0;
  std::shared_ptr<QueueManager> qm;
  bool broken = false;
  bool internal = false;  // made by the queue manager's own threads
  std::string user;
  std::map<ZBHOBJ, Handle> handles;
  uint64_t uow = 0;  // current unit of work, 0 = none
  std::chrono::system_clock::time_point uowStarted{};  // when the current one began
  std::vector<std::pair<std::shared_ptr<Object>, uint64_t>> uowPuts, uowGets;
  // A client connection runs over this server-connection channel instance
  // (ConnectAsClient); empty for a local connection. The instance is the one
  // of that channel whose job name is clientJob, until the conversation
  // ends (then empty).
  std::string clientChannel, clientConname, clientJob;
  // What Inquire Connection tells of it (connections.cpp).
  ZBBYTE connId[24]{};
  std::string applTag;
  int32_t applType = 6;
  int32_t pid = 0, tid = 0;
  std::chrono::system_clock::time_point connected{};
};

// One line of the alternate-user authority list: what `user` may do to the
// objects its generic names match (ZBOO_* access bits).
struct AuthorityEntry {
  std::string user;
  std::vector<std::string> objects;
  int32_t access = 0;
};

struct AcctState;  // accounting and statistics counts (acctstats.cpp)

// A std::mutex whose waiter spins a moment before it sleeps: the queue
// manager's lock is held for microseconds at a time, but an application's get
// and the command server's puts take it by turns for every message, and a
// sleep and wake-up for each would cost both more than the work they guard.
struct SpinningMutex : std::mutex {
  SpinningMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(native_handle(), &attr);
    pthread_mutexattr_destroy(&attr);
  }
};

struct QueueManager {
  std::string name;
  SpinningMutex mu;
  std::condition_variable cv;  // woken by puts, commits, backouts and state changes
  QmgrState state = QmgrState::Running;
  bool deleted = false;
  std::shared_ptr<Object> qmgrObject;
  std::map<ObjectKind, std::map<std::string, std::shared_ptr<Object>>> objects;
  // Not owning: a connection owns its queue manager, and the registry owns the connection.
  std::map<ZBHCONN, std::weak_ptr<Connection>> connections;
  uint64_t nextSeq = 1;
  uint64_t msgIdCounter = 0;
  uint64_t dynCounter = 0;
  // Answered by the command server; kept in the order added.
  std::vector<AttrMap> channelStatus;
  std::vector<AttrMap> clusterQmgrs;
  // Access rules: (queue, user) pairs whose opens are refused with 2035.
  std::vector<std::pair<std::string, std::string>> denied;
  // Alternate-user authority; empty = not checked (every user may act).
  std::vector<AuthorityEntry> authority;
  std::shared_ptr<AcctState> acct;  // made on first use; guarded by mu
  // When the queue manager last started, and its running listeners by name
  // (status.cpp).
  std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
  struct RunningListener {
    std::chrono::system_clock::time_point started;
    int32_t pid = 0;  // each listener runs in a process of its own, a new one each run
  };
  std::map<std::string, RunningListener> listeners;
  // Subscriptions and publishers (pubsub.cpp); made at the first use.
  std::shared_ptr<PubSub> pubsub;

  std::shared_ptr<Object> Find(ObjectKind kind, const std::string& n) const;
  std::shared_ptr<Object> Queue(const std::string& n) const { return Find(ObjectKind::Queue, n); }
  int32_t Ccsid() const { return qmgrObject->Int(ZBIA_CODED_CHAR_SET_ID, 1208); }
  // The longest message the queue manager takes on any queue (2031 beyond it).
  int32_t MaxMsgLength() const { return qmgrObject->Int(ZBIA_MAX_MSG_LENGTH, 4 * 1024 * 1024); }
  // The most handles one connection may hold open at once (2017 beyond it).
  int32_t MaxHandles() const { return qmgrObject->Int(ZBIA_MAX_HANDLES, 256); }
  // The highest priority that orders delivery; a higher one is delivered as this.
  int32_t MaxPriority() const { return qmgrObject->Int(ZBIA_MAX_PRIORITY, 9); }
  // Fills 24 bytes with an identifier no other message of this process carries.
  void NewId(ZBBYTE* out);
  // Drops expired messages that no unit of work holds.
  void SweepExpired(Object& q);
  // Messages counted on the queue: all but those got under a pending unit of work.
  int32_t Depth(Object& q);
  // Ends a connection's unit of work; caller holds mu.
  void EndUnitOfWork(Connection& c, bool commit);
  // Closes every handle, backs out, deletes temporary dynamic queues; caller holds mu.
  void Detach(Connection& c);
  // Ends what a lost connection held, as its queue manager would when the
  // link or the queue manager goes: the unit of work is backed out, its
  // handles are closed (so open counts and exclusive opens no longer hold)
  // and its calls answer 2009 from then on; caller holds mu.
  void Break(Connection& c);
  void CloseHandle(Connection& c, ZBHOBJ h);
  void DeleteQueue(const std::shared_ptr<Object>& q);
};

struct Injection {
  Call call;
  int32_t cc, reason, dataLength;
  std::string qmgr;
};

struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<QueueManager>> qmgrs;
  std::string defaultName;
  std::map<ZBHCONN, std::shared_ptr<Connection>> connections;
  ZBHCONN nextHconn = 1;
  // Object handles are numbered across the whole process, not per
  // connection: a handle used on a connection that did not open it is then
  // refused (2019) instead of acting on an unrelated handle of that
  // connection that happens to carry the same number.
  std::atomic<ZBHOBJ> nextHobj{1};
  std::atomic<uint64_t> nextUow{1};
  std::deque<Injection> injections;
  std::mutex convMu;  // guards converters only; a leaf lock taken under any other
  std::map<std::string, FormatConverter> converters;
};

Registry& TheRegistry();
// The queue manager of that name, or null; the registry's lock is held for
// the lookup only, so the caller may then lock the queue manager.
std::shared_ptr<QueueManager> FindQm(const std::string& name);
std::string Trim(const char* field, std::size_t width);
bool IsZero(const ZBBYTE* p, std::size_t n);
// True when the message has passed its expiry.
bool Expired(const Message& m, Clock::time_point now);
// When a message that can expire does (meaningless for one that cannot).
Clock::time_point ExpiryDeadline(const Message& m);
// Converts data for a get: 0, or the warning a get gives when the data
// stays as it was put (2110 no converter for the format or data it cannot
// read, 2112 the source character set unknown, 2115 the target's).
int32_t ConvertData(std::vector<uint8_t>& data, const char* format8, int32_t fromEnc, int32_t fromCcsid,
                 int32_t toEnc, int32_t toCcsid);
void InstallBuiltinConverters(Registry& r);
// Stored attributes of an object with the live ones (depth, open counts) and
// the fakes laid over them; caller holds qm.mu.
AttrMap LiveAttributes(QueueManager& qm, Object& o);

// The reason a put (ZBIA_INHIBIT_PUT) or get (ZBIA_INHIBIT_GET) is refused
// now, 0 when it is not: the object named (an alias, a remote queue
// definition; may be null) is inhibited on its own as well as the queue it
// resolves to (`target`, may be null); caller holds qm.mu.
int32_t Inhibition(const Object* named, const Object* target, int32_t selector);

// True while some live connection holds a handle open on q, whatever for,
// opened by its own name or through an alias; caller holds qm.mu.
bool HasOpenHandles(const QueueManager& qm, const Object& q);

// Breaks one connection as a lost link would: its unit of work is backed
// out, its calls answer 2009 from then on, and a get waiting on it returns
// at once. Lets a server thread that waits without a time limit be stopped.
void BreakConnection(ZBHCONN hconn);

// True on threads of the queue manager itself (the command server): their
// calls never take injected results meant for the program under test.
bool& InternalCaller();
// Performance events after a put or get changed a queue's depth, and the
// queue-full event; caller holds qm.mu. No-ops unless events are enabled.
void DepthChanged(QueueManager& qm, Object& q, int32_t before, int32_t after);
void QueueFull(QueueManager& qm, Object& q);
// Gives a descriptor that asks for the queue's default priority or
// persistence (-1, 2) the queue's values, as every put onto q must.
void ResolveQueueDefaults(const Object& q, ZBMD& md);
// Puts a finished message on a local queue of qm; caller holds qm.mu.
// False when there is no such local queue, or when the queue refuses puts
// (put inhibited) or is full: the queue manager's own messages (events,
// accounting, statistics, deliveries) are then lost, as a put would be.
// `restoring` is for messages a backed-out transfer hands back to the queue
// they came from: neither inhibition nor the maximum depth refuses those. A
// default priority or persistence is resolved as a put resolves it.
bool EnqueueLocked(QueueManager& qm, const std::string& queue, ZBMD md, std::vector<uint8_t> data,
                   bool restoring = false);
// True when an open under alternate-user authority for `user` may have the
// access `options` asks on `object`; caller holds qm.mu.
bool AuthorityAllows(const QueueManager& qm, const std::string& user, const std::string& object, int32_t options);
// Puts a message that cannot reach `destQ` on the dead-letter queue with a
// dead-letter header naming `reason` and the destination; caller holds
// qm.mu. False when there is no dead-letter queue to take it.
bool DeadLetterLocked(QueueManager& qm, int32_t reason, const std::string& destQ, const std::string& destQMgr,
                      const ZBMD& md, const std::vector<uint8_t>& data);
// The local queue a put to `name` lands on: itself, or the local base of an
// alias. Null for anything else (no such queue, a model, a remote definition,
// a cluster queue, an alias of a missing or non-local queue): what only local
// queues can take (a channel's arrivals, publications) cannot reach it.
// Caller holds qm.mu.
std::shared_ptr<Object> ResolvePutTarget(const QueueManager& qm, const std::string& name);
// Puts a message arriving from outside (over a channel) on `queue` of qm as
// the receiving end puts it: an alias reaches its base queue, the depth and
// queue-full events follow, and what the queue cannot take goes to the
// dead-letter queue (*deadLettered set). 0 when it arrived, else the reason
// it could not (2085, 2051, 2030, 2031, 2053); caller holds qm.mu.
int32_t DeliverLocked(QueueManager& qm, const std::string& queue, const ZBMD& md, const std::vector<uint8_t>& data,
                      bool* deadLettered);
// The same for a command server's reply that could not be put; takes the
// locks itself.
void DeadLetterReply(const std::string& qmgr, int32_t reason, const std::string& destQ, const std::string& destQMgr,
                     const ZBMD& md, const std::vector<uint8_t>& data);
// Stops the command server of a queue manager being deleted; takes no zbm lock
// while it waits for the thread.
void StopCommandServerOf(const std::string& qmgr);
// Creation and alteration dates ("YYYY-MM-DD") and times ("HH.MM.SS").
constexpr int32_t kCreationDate = 2004;
constexpr int32_t kCreationTime = 2005;
constexpr int32_t kAlterationDate = 2027;
constexpr int32_t kAlterationTime = 2028;
// Date and time of t in local time, as replies and status carry them.
std::pair<std::string, std::string> LocalDateTime(std::chrono::system_clock::time_point t);
// Stamps an object made now with its creation (queues) and alteration date
// and time, where its definition names none; caller holds qm.mu.
void StampCreated(QueueManager& qm, Object& o);
// Ends a change of o's definition from `before`: when anything changed, the
// alteration date and time move to now (unless the change set them itself)
// and the configuration event goes out; caller holds qm.mu.
void DefinitionChanged(QueueManager& qm, Object& o, const AttrMap& before);
// Reply parameters of an object: the defaults of its kind, the stored
// attributes over them, then the live ones; caller holds qm.mu.
AttrMap ReplyAttrs(QueueManager& qm, Object& o);
// Width at which a text parameter is sent (names 48, descriptions 64, ...);
// 0 for texts sent at their own length.
int32_t ReplyTextWidth(int32_t id);
// The replies of one command, handed on one at a time as they are made, so
// that an answer over many objects is never held whole. Add is called
// without qm.mu held (the sink may put the reply on a queue).
class ReplyStream {
 public:
  using Sink = std::function<void(pcf::Message)>;
  explicit ReplyStream(Sink sink) : sink_(std::move(sink)) {}
  void Add(pcf::Message reply) {
    failed_ = failed_ || reply.header.compCode != 0;
    ++count_;
    sink_(std::move(reply));
  }
  std::size_t Count() const { return count_; }
  // Some reply so far has a completion code other than 0.
  bool Failed() const { return failed_; }

 private:
  Sink sink_;
  std::size_t count_ = 0;
  bool failed_ = false;
};
// The user the queue manager's own work runs as: the owner of the process
// (12 characters at most).
const std::string& ProcessUser();
// The requester of a command message that names no user (put without
// context): somebody, never the queue manager itself, and longer than any
// user of the authority list, so it holds no right of its own there.
inline const std::string kNoUserIdentifier = "(no user identifier)";
// Runs one PCF command against the queue manager and hands its replies to
// `out` in order (sequence numbers and the last-message flag are set by the
// sink's owner). Texts are in the queue manager's CCSID. `requester` is the
// user the command came from: a user other than the process's own changes
// objects only as far as the alternate-user authority list lets it (2035
// otherwise); empty for the queue manager's own commands.
void ExecuteCommand(const std::string& qmgr, const pcf::Message& cmd, ReplyStream& out,
                    const std::string& requester = {});
// The same, with the replies collected.
std::vector<pcf::Message> ExecuteCommand(const std::string& qmgr, const pcf::Message& cmd,
                                         const std::string& requester = {});
// Whether `actor` (a requester other than the process's user; empty for
// the queue manager itself) may change `object`; caller holds qm.mu.
bool MayChange(const QueueManager& qm, const std::string& actor, const std::string& object);
// Counts one call of a client connection on its channel instance (bytes
// sent to the client, bytes received from it); caller holds qm.mu.
void ClientTraffic(QueueManager& qm, Connection& c, int32_t sent, int32_t received);
// A client's conversation over its server-connection channel instance ends
// (disconnect, lost link, queue manager gone): the instance counts one
// conversation less and ends with its last one. Safe to call again; caller
// holds qm.mu.
void EndClientConversation(QueueManager& qm, Connection& c);
// A channel instance is about to leave the status list: when channel
// statistics are on, the counts it made since the last statistics are kept
// for the next channel statistics record, which would otherwise never see
// them. Caller holds qm.mu; `instance` is still in qm.channelStatus.
void AcctChannelEnded(QueueManager& qm, const AttrMap& instance);
// Ends every client conversation of `channel` that runs over an instance
// now stopped, as the lost link would: each connection is broken (2009)
// and the stopped instances stay. Walks the connections, never the status
// list; caller holds qm.mu.
void EndConversationsOfStopped(QueueManager& qm, const std::string& channel);
// What a channel-status reply says of an instance that its definition and
// its own attributes do not (counts 0, pairs of two values, no times).
AttrMap ChannelStatusDefaults();
// An instance's place in the order the channel-status inquiry walks the
// instances, kept in the instance under a key no reply parameter has (PCF
// ids are positive) and never shown. An answer made a few instances at a
// time resumes after the last one it looked at, so an instance that ends
// meanwhile cannot make it pass over or repeat one that runs on.
constexpr int32_t kStatusWalkOrder = -1;
// A channel instance (re)starts: a new run of the channel, running from now,
// with its traffic counted from zero and no message sent yet in it; the
// sequence numbers go on. Every start of an instance goes through here.
void StartChannelInstance(AttrMap& instance);
// A channel instance's job name: the agent that runs it. A new run takes a
// new one from NewChannelJobName (channels.cpp).
inline constexpr int32_t kChannelJobName = 3530;
std::string NewChannelJobName();
// Gives a new connection its id, application and thread (connections.cpp);
// caller holds qm.mu.
void IdentifyConnection(QueueManager& qm, Connection& c);
// The connection's unit of work, begun now when it has none; caller holds
// qm.mu.
uint64_t JoinUnitOfWork(Connection& c);
// The ids a status reply shows of a connection's unit of work: the external
// one (7005) and the queue manager's recovery id (7009), two 32-bit words
// in the machine's order, high word first, as the queue manager writes it.
std::vector<pcf::Param> UnitOfWorkIds(const Connection& c);
// Inquire Connection (85), Inquire Queue Manager Status (161), Inquire
// Listener (97) and Inquire Listener Status (98).
std::vector<pcf::Message> InquireConnection(QueueManager& qm, const pcf::Message& cmd);
std::vector<pcf::Message> InquireQmgrStatus(QueueManager& qm, const pcf::Message& cmd);
std::vector<pcf::Message> InquireListener(QueueManager& qm, const pcf::Message& cmd);
std::vector<pcf::Message> InquireListenerStatus(QueueManager& qm, const pcf::Message& cmd);
// Starts the listeners whose control starts them with the queue manager (at
// its start and at each restart); caller holds qm.mu.
void StartListenersWithQueueManager(QueueManager& qm);
// Starts one defined listener; caller holds qm.mu. A TCP listener whose port
// (on the same or on every address) another running listener already holds
// cannot bind it and does not run: kRcCommandFailed. 0 when it runs now.
int32_t RunListener(QueueManager& qm, const Object& listener);
// A count kept in 64 bits as a reply's 32-bit integer: held at the largest
// value instead of wrapping to a negative one.
inline int32_t CappedCount(int64_t n) { return n > INT32_MAX ? INT32_MAX : int32_t(n); }
// True when every filter parameter of an inquiry (integer, string and
// byte-string filters) holds for a reply made of `reply`; a reply without the
// filtered parameter fails it (filters.cpp).
bool PassesFilters(const pcf::Message& cmd, const std::vector<pcf::Param>& reply);
// The attribute ids the list parameter `listId` of an inquiry asks for;
// empty when it asks for all (1009) or there is none.
std::set<int32_t> Selection(const pcf::Message& cmd, int32_t listId);
// Narrows a reply made of `params` to what the inquiry asks: false when a
// filter does not hold (filters see every parameter); else the parameters
// outside `selection` are dropped, the name `nameId` always kept.
bool NarrowReply(const pcf::Message& cmd, const std::set<int32_t>& selection, int32_t nameId,
                 std::vector<pcf::Param>& params);
// Reason codes of command replies.
constexpr int32_t kRcCommandFailed = 3008;
// Failures inside a set of replies (inquiry_errors.cpp): the reply for a
// damaged object, and the summary that ends a set in which some object
// failed (completion code 2, no parameters).
pcf::Message DamagedObjectReply(const pcf::Message& cmd, int32_t nameId, const std::string& name);
pcf::Message FailedSetSummary(const pcf::Message& cmd);
void EndFailedSet(const pcf::Message& cmd, std::vector<pcf::Message>& replies);

// Publish/subscribe (pubsub.cpp). A connection that ends takes its
// non-durable subscriptions with it and leaves its durable ones without
// active connection; caller holds qm.mu.
void PubSubConnectionEnded(QueueManager& qm, ZBHCONN hconn);
// The subscriptions open on a connection, as the connection inquiry shows
// each among its handles; caller holds qm.mu.
struct OpenSubscription {
  std::string topicObject, topicString, id, name, destination, destinationQmgr;
};
std::vector<OpenSubscription> SubscriptionsOpenOn(const QueueManager& qm, ZBHCONN hconn);
// Commands 174, 176, 182, 183 and 185 over the publish/subscribe state.
bool IsPubSubCommand(int32_t command);
std::vector<pcf::Message> ExecutePubSubCommand(QueueManager& qm, const pcf::Message& cmd);

}  // namespace zbm::detail
