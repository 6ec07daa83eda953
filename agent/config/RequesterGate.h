// Who a requester is and what it may do: the one gate that every path acting
// for a requester asks. Take-action commands from the portal and from
// situations, the command table, and every message-manipulation request go
// through it; nothing else decides.
//
// A requester's id is used exactly as it was given. Trailing blanks are the
// padding of a fixed-width id and are dropped; nothing else is changed: an id
// is never cut, never stripped of leading blanks, never padded into another.
// An id that starts with a blank, is longer than 12 characters or holds a
// control character cannot be a user of the queue manager and is refused. A
// requester without a name (no id, or blanks only) may act only where a rule
// maps it to an account of its own on purpose (ZBAGENT, the agent's own
// authority, or USER=<id>); an account that takes the requester's id
// (UIUSER) has nobody to act for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/GOZCISetQAccess.h"

class GOZCIQAccessQueue;

// Longest user id of the queue manager.
inline constexpr std::size_t kVYD_UserIdMax = 12;
// Longest queue name of the queue manager.
inline constexpr std::size_t kVYD_QueueNameMax = 48;
// Results of the command gate besides 0.
inline constexpr int kVYD_CommandNotAuthorized = 2035;
inline constexpr int kVYD_CommandsNotAllowed = 9010;

// What a requester's id is.
enum class RequesterKind {
  kNamed,     // a usable id
  kNameless,  // no id, or blanks only
  kUnusable,  // starts with a blank, longer than 12 characters, or a control character
};

// Classifies `given` (null = none) and, for kNamed, puts the id without its
// trailing blanks into `id`; otherwise `id` is emptied.
RequesterKind VYD_ClassifyRequester(const char* given, std::string* id);

// True for an id the queue manager can act under: 1 to 12 characters, no
// leading blank, no control character. Trailing blanks are not stripped here.
bool VYD_UsableUserId(const std::string& id);

// The user an action runs under. A default one acts for nobody: requests
// built with it are refused before they reach the queue manager. The
// agent's own authority is a value of its own, never an empty id.
class ActingUser {
 public:
  ActingUser() = default;
  // The agent's own authority (no alternate user).
  static ActingUser Agent();
  // `id` when it is usable; otherwise one that acts for nobody.
  static ActingUser User(const std::string& id);

  bool MayAct() const { return agent_ || !id_.empty(); }
  bool IsAgent() const { return agent_; }
  // The alternate user id; empty for the agent and for nobody.
  const std::string& Id() const { return id_; }
  bool operator==(const ActingUser& other) const { return agent_ == other.agent_ && id_ == other.id_; }

 private:
  bool agent_ = false;
  std::string id_;
};

// The configuration that decides take-action commands.
struct CommandRules {
  const char* authUsers = "";     // ACTIONAUTHUSERS: masks of who may run commands; empty = everybody named
  const char* account = "";       // ACTIONACCOUNT: UIUSER (or empty), ZBAGENT or USER=<id>
  std::int32_t commandAllowed = 1;  // COMMAND: 1 YES, 0 NO
};

// Whether `requester` may have a take-action command run and under which
// user. 0 with `actAs` set; kVYD_CommandNotAuthorized (2035) for a requester
// the rules refuse, or whose id cannot be used; kVYD_CommandsNotAllowed
// (9010) when COMMAND is NO. `why` (may be null) gets a short reason for the
// operator log.
int VYD_CommandGate(const CommandRules& rules, const char* requester, ActingUser* actAs, std::string* why);

// The decision on one message-manipulation request for one queue.
struct MessageAccess {
  int level = kMsgAccessNone;  // MSGACCESS level granted; NONE when refused
  ActingUser actAs;            // whom the queue-manager calls run as
};

// Message manipulation: the manager's MSGACCESS, or with USEQACCESS the
// manager's rules, else the group's, decide the level and the user for
// `requester` on `queue`. The queue is judged as the queue manager opens
// it: without its trailing blanks; a name longer than 48 characters then
// gets NONE. A requester whose id cannot be used, and one without a name
// unless the deciding rule names its account (ZBAGENT or USER=<id>), get
// NONE.
MessageAccess VYD_MessageGate(int managerMsgAccess, const GOZCIQAccessQueue& groupRules,
                              const GOZCIQAccessQueue& managerRules, const char* queue, const char* requester);
