// Control of the command server, of channel-status and cluster entries and
// of event messages, for tests and the demo (namespace zbm, as control.h).
//
// The command server of a queue manager is a thread that holds
// "SYSTEM.ADMIN.COMMAND.QUEUE" open for input, reads PCF commands (format
// "ZBADMIN ") and puts the replies on the request's reply-to queue: format
// "ZBADMIN ", correlation id = the request's message id, header type 2,
// MsgSeqNumber 1..n, Control 1 on the last, one reply per matching object.
// Commands: 2, 13, 17, 25, 42, 70, 36, 41, 8 and 38 (see README.md).
// Every function is thread-safe and returns 0 or the reason that says why not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zbm/control.h"
#include "zbm/pcf.h"
#include "zbm/zbm_records.h"

namespace zbm {

// ---- Command server ----
// Starts the queue manager's command server (defining the command queue when
// it is missing). 2100 when it already runs.
int32_t StartCommandServer(const std::string& qmgr);
// Stops it and waits for its thread: the command queue's open-input count
// drops back. Commands left on the queue stay there. 2085 when none runs.
int32_t StopCommandServer(const std::string& qmgr);
bool CommandServerRunning(const std::string& qmgr);
// The next command is read and dropped without a reply.
int32_t SilenceNextCommand(const std::string& qmgr);
// The replies to the next command are put only after delayMs milliseconds.
int32_t DelayNextCommand(const std::string& qmgr, int32_t delayMs);
// The replies to the next command come as from a command server restarted
// in the middle of an answer: the reply numbered `repeat` is put a second
// time right after itself (0: none), and with `unnumberedLast` the last one
// carries sequence number 0. What they answer still comes from the real state.
int32_t DisturbNextReplies(const std::string& qmgr, int32_t repeat, bool unnumberedLast);
// Replies from now on carry integers in this encoding (546 native,
// 273 big-endian) and texts in this CCSID (0: the queue manager's).
int32_t SetCommandReplyForm(const std::string& qmgr, int32_t encoding, int32_t ccsid);
// Replies from now on list their parameters last first (false: in the usual
// order). PCF leaves the order of a reply's parameters to the queue manager.
int32_t ReverseReplyParameters(const std::string& qmgr, bool reversed);
// Number of command messages the server has read since it started.
int64_t CommandsRead(const std::string& qmgr);

// ---- Channel status instances and cluster queue-manager entries ----
// Each instance is a map of reply parameters; 3501 (channel name) is required.
// Inquire-channel-status answers one reply per instance, in the order added.
int32_t AddChannelStatus(const std::string& qmgr, AttrMap instance);
// Removes the instances of one channel (all when channel is empty).
int32_t ClearChannelStatus(const std::string& qmgr, const std::string& channel = {});
std::optional<std::vector<AttrMap>> ChannelStatuses(const std::string& qmgr);
// The running instances of a channel end on their own: status 6 (stopped)
// and, with channel events on, the channel-stopped event with the reason
// qualifier (7 normally, 8 error, 9 retrying, 10 disabled) and the error
// identifier. 2085 when no instance of it runs.
int32_t EndChannelInstances(const std::string& qmgr, const std::string& channel, int32_t qualifier,
                            int32_t errorIdentifier);
// A cluster queue-manager entry; 3501 (channel) and 2031 (cluster queue
// manager) are required, 2029 (cluster) usual.
int32_t AddClusterQueueManager(const std::string& qmgr, AttrMap entry);

// ---- Channels that carry traffic ----
// Makes a connection a client over the server-connection channel `channel`
// from `conname`: its puts and gets count on that instance (made when
// missing) and handle status shows the channel. 2085 for no such channel.
int32_t ConnectAsClient(ZBHCONN hconn, const std::string& channel, const std::string& conname);
// Every running sender channel of the queue manager moves the committed
// messages of its transmission queue to the destination queue manager (its
// dead-letter queue when the queue is missing), counting them on its own
// instance and on the receiver instance there. Messages that cannot be
// delivered stay on the transmission queue and the channel shows retrying.
// An empty name is the default queue manager.
int32_t RunChannels(const std::string& qmgr);

// ---- Damaged objects ----
// Marks an object damaged (or mends it): inquiries of queues, channels,
// namelists and listeners, and of the status of a queue, of a channel's
// instances or of a running listener, then answer a
// reply with completion code 2, reason 2101 and only the object's name in
// its place, and end the set with a failure summary.
int32_t SetObjectDamaged(const std::string& qmgr, ObjectKind kind, const std::string& name, bool damaged);

// ---- Event messages ----
// Puts an event message (format "ZBEVENT ", header as given; type 7 is the
// usual) on a queue of the queue manager, e.g. "SYSTEM.ADMIN.QMGR.EVENT".
int32_t PutEventMessage(const std::string& qmgr, const std::string& queue, const pcf::Message& event);
// Ends the current statistics interval and every connection's accounting
// interval now: the records the attributes ask for are written at once.
int32_t WriteAccountingStatistics(const std::string& qmgr);

// The reply parameters of an object as the command server sends them: the
// stored attributes over the defaults of their kind, with the live ones.
// For tests that compare a reply with the object.
std::optional<AttrMap> ReplyAttributes(const std::string& qmgr, ObjectKind kind, const std::string& name);

// ---- Connections ----
// Names the application of a connection as Inquire Connection shows it
// (tag at most 28 characters; type 6 by default). 2018 for no such handle.
int32_t SetApplication(ZBHCONN hconn, const std::string& tag, int32_t type = 6);
// The 24 bytes that name the connection; empty for no such handle.
std::string ConnectionId(ZBHCONN hconn);
// What a connection to a queue manager holds at this moment, as the queue
// manager counts it: the names its open handles were opened by (one per
// handle) and whether it is broken. For tests that look for what a program
// leaves open.
struct ConnectionUse {
  ZBHCONN hconn = 0;
  std::string application;           // as Inquire Connection names it
  bool internal = false;             // the queue manager's own (command server)
  bool broken = false;               // ended by the queue manager, not yet disconnected
  std::vector<std::string> openNames;
};
// Every connection to the queue manager that has not disconnected, in
// handle order; empty for no such queue manager.
std::vector<ConnectionUse> OpenConnections(const std::string& qmgr);

// ---- Listeners ----
// A defined listener starts running (status with its start time and the
// process id) or stops; a listener that is defined but not started has no
// status. 2085 for no such listener (or not running, to stop); 3008 for a
// TCP listener whose port another running listener holds (it does not run);
// port 0 is a free port the system gives each listener, never held.
int32_t StartListener(const std::string& qmgr, const std::string& name);
int32_t StopListener(const std::string& qmgr, const std::string& name);
// Starts every listener whose control (1601) is 1 or 2; StartInstallation
// calls it.
int32_t StartDefinedListeners(const std::string& qmgr);

}  // namespace zbm
