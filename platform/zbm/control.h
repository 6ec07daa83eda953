// Control of the in-process queue manager, for tests and the demo.
//
// Not part of the queue-manager API: programs that play the agent's role use
// only zbm.h. Every function is thread-safe and may run while other threads
// are inside zbm calls. Results are reason codes: 0 for success, otherwise
// the ZBRC_* value that says why (2085 unknown object, 2058 unknown queue
// manager, 2100 already exists, 2067 bad selector).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zbm/zbm_records.h"

namespace zbm {

// ---- Generic attributes ----
// Every object carries parameter id -> value. The ids are the inquiry
// selectors, so one store answers ZBINQ and later command-server inquiries.
using AttrValue = std::variant<int32_t, std::string, std::vector<int32_t>, std::vector<std::string>>;
using AttrMap = std::map<int32_t, AttrValue>;

// Fixed width of a character attribute when it is returned (48 unless known otherwise).
int32_t CharAttrWidth(int32_t selector);

enum class ObjectKind { Queue, Channel, Namelist, Process, Listener, Topic, Subscription };

enum class QmgrState {
  Running,
  Quiescing,  // connects and fail-if-quiescing calls get 2161
  Stopping,   // every call gets 2162
  Stopped     // existing connections get 2009, connects 2059
};

enum class Call { Conn, Disc, Open, Close, Get, Put, Put1, Inq, Cmit, Back };

struct QueueManagerOptions {
  int32_t ccsid = 1208;
  int32_t platform = ZBPL_WINDOWS;
  int32_t commandLevel = 910;
  int32_t maxMsgLength = 4 * 1024 * 1024;
  std::string deadLetterQueue = "SYSTEM.DEAD.LETTER.QUEUE";
  // Creates the dead-letter queue and "SYSTEM.DEFAULT.MODEL.QUEUE".
  bool systemObjects = true;
  AttrMap attrs;  // further queue-manager attributes, overriding the above
  // Starts the command server (zbm/admin.h) with the queue manager.
  bool commandServer = false;
};

// ---- Queue managers ----
int32_t CreateQueueManager(const std::string& name, const QueueManagerOptions& options = {});
// Deletes the queue manager; its connections are broken (2009) and their
// units of work backed out.
int32_t DeleteQueueManager(const std::string& name);
// The queue manager a blank ZBCONN name reaches; an empty name clears it.
int32_t SetDefaultQueueManager(const std::string& name);
int32_t SetQueueManagerState(const std::string& name, QmgrState state);
// Removes every queue manager, injection and registered format converter
// except the built-in ones: the clean slate a test fixture starts from.
void Reset();
std::vector<std::string> QueueManagerNames();

// ---- Objects ----
// attrs[ZBIA_Q_TYPE] picks the queue type (local when absent). Local queues
// default to maximum depth 5000 and shared input.
int32_t DefineObject(const std::string& qmgr, ObjectKind kind, const std::string& name,
                     AttrMap attrs, bool replace = false);
int32_t DefineLocalQueue(const std::string& qmgr, const std::string& name, int32_t maxDepth = 5000,
                         AttrMap attrs = {});
int32_t DefineAliasQueue(const std::string& qmgr, const std::string& name, const std::string& base,
                         AttrMap attrs = {});
// definitionType 1 temporary dynamic queues (deleted on close), 2 permanent.
int32_t DefineModelQueue(const std::string& qmgr, const std::string& name, int32_t definitionType = 1,
                         AttrMap attrs = {});
// Messages put to it go to xmitQueue (or the queue named like remoteQMgr)
// with a transmission header.
int32_t DefineRemoteQueue(const std::string& qmgr, const std::string& name, const std::string& remoteQueue,
                          const std::string& remoteQMgr, const std::string& xmitQueue = {},
                          AttrMap attrs = {});
// Deletes the object and, for a queue, its messages. Open handles on it fail afterwards.
int32_t DeleteObject(const std::string& qmgr, ObjectKind kind, const std::string& name);
// Names of the objects of a kind, sorted.
std::vector<std::string> ObjectNames(const std::string& qmgr, ObjectKind kind);
// Stored attributes plus the live ones (name, depth, open counts) with the
// fakes laid over them; none when the object does not exist.
std::optional<AttrMap> ObjectAttributes(const std::string& qmgr, ObjectKind kind, const std::string& name);
// The same for the queue-manager object.
std::optional<AttrMap> QueueManagerAttributes(const std::string& qmgr);
// Changes one stored attribute (an empty name = the queue-manager object).
int32_t SetAttribute(const std::string& qmgr, ObjectKind kind, const std::string& name, int32_t id,
                     AttrValue value);

// ---- Fakes and injections ----
// Makes inquiries of the queue (an empty name: the queue manager) answer
// value for selector, whatever the real state; e.g. depth 300001 with no messages.
int32_t FakeAttribute(const std::string& qmgr, const std::string& queue, int32_t selector, AttrValue value);
int32_t ClearFakes(const std::string& qmgr);
// The next call of this kind (on a connection to qmgr, or on any when qmgr is
// empty) returns compCode and reason and does nothing else. For Get a
// dataLength >= 0 is returned as the data length. Injections queue up in order.
void InjectResult(Call call, int32_t compCode, int32_t reason, const std::string& qmgr = {},
                  int32_t dataLength = -1);
void ClearInjections();

// ---- Access rules ----
// Opens of `queue` by `user` are refused with 2035 (and, with authority
// events on, raise the not-authorised event) while `denied` is set.
int32_t SetAccessDenied(const std::string& qmgr, const std::string& queue, const std::string& user, bool denied);

// ---- Messages ----
struct StoredMessage {
  ZBMD md;                    // as stored: version-2 fields hold the group data
  std::vector<uint8_t> data;
  bool uncommittedPut = false;  // put under a unit of work not yet committed
  bool uncommittedGet = false;  // got under a unit of work not yet committed
};
// Puts a message as given, committed and visible at once, bypassing depth
// and inhibit checks. A zero MsgId gets a generated one; blank PutDate/PutTime
// get the current time. Wakes waiting getters.
int32_t PutRaw(const std::string& qmgr, const std::string& queue, const ZBMD& md, std::string_view data);
// Every message of a local queue (expired ones dropped first), in the order
// gets take them.
std::optional<std::vector<StoredMessage>> QueueContents(const std::string& qmgr, const std::string& queue);
// Put and get counts and the highest depth since the last reset (or the
// queue's creation), then resets them.
struct QueueStatistics { int64_t puts = 0; int64_t gets = 0; int32_t highDepth = 0; };
std::optional<QueueStatistics> ResetQueueStatistics(const std::string& qmgr, const std::string& queue);

// ---- Data conversion ----
// Converts message data of one format from (encoding, ccsid) to the target;
// false when it cannot, which leaves data as it was. "ZBSTR   " is built in.
using FormatConverter = std::function<bool(std::vector<uint8_t>& data, int32_t fromEncoding, int32_t fromCcsid,
                                           int32_t toEncoding, int32_t toCcsid)>;
void RegisterFormatConverter(std::string_view format8, FormatConverter converter);
// Converts text between two CCSIDs through ICU (5488 is opened as 1392).
bool ConvertCcsid(std::string_view in, int32_t fromCcsid, int32_t toCcsid, std::string& out);

}  // namespace zbm
