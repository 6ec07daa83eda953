// The ordered list of queue-access rules of one manager or group, and the
// decision of a message-manipulation request against those lists.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/GOZCISetQAccess.h"
#include "foundation/PZMemoryManager.h"

// What the rules of one list say of one queue and client.
struct GOZQAccessDecision {
  bool applies = false;        // at least one rule applies
  int level = kMsgAccessNone;  // the deciding rule's level (NONE for a rule that cannot be used)
  std::string userId;          // the deciding rule's user id; empty for ZBAGENT
  bool agent = false;          // the deciding rule hands the request to the agent (MSGACCOUNT ZBAGENT)
};

class GOZCIQAccessQueue : public PZMemoryManager {
 public:
  // Bytes of every user-id buffer: 12 characters and the terminator.
  static constexpr std::size_t kUserIdSize = 13;

  GOZCIQAccessQueue() = default;
  // Copies hold their own copies of every rule.
  GOZCIQAccessQueue(const GOZCIQAccessQueue& other);
  GOZCIQAccessQueue& operator=(const GOZCIQAccessQueue& other);
  // Deletes every rule.
  virtual ~GOZCIQAccessQueue();

  // Replaces the rules by copies of `other`'s, in order (no-op on itself).
  void Assignment(const GOZCIQAccessQueue& other);

  // Position of the first same rule, with found = 1; else size() and 0.
  std::size_t find(const GOZCISetQAccess& rule, int& found) const;
  // Appends a copy unless the same rule is there: 1 added, 0 refused.
  int insert(const GOZCISetQAccess& rule);
  // The same rule takes all values of `rule`; else a copy is appended.
  void modify(const GOZCISetQAccess& rule);
  // Takes the same rule out and deletes it: 1 removed, 0 not there.
  int remove(const GOZCISetQAccess& rule);
  void dumpData() const;

  std::size_t size() const { return rules_.size(); }
  const GOZCISetQAccess& at(std::size_t i) const { return *rules_[i]; }

  // Tries every rule in order; among those that apply the lowest level wins
  // (first of equal levels); a rule that applies but whose account cannot be
  // used decides with level 1 (NONE) and the client id.
  GOZQAccessDecision Decide(const char* queueName, const char* clientId) const;

  // Decide, in the buffer form: among the rules that apply the lowest level wins
  // (first of equal levels); a rule that applies but whose account cannot be
  // used counts as level 1 (NONE). Returns 1 with that rule's level in `level` and
  // its user id in `userId` (kUserIdSize bytes); 0 leaves both unchanged.
  int Authrize(const char* queueName, const char* clientId, char* userId,
               int& level) const;

  // Decision for a message-manipulation request, as VYD_MessageGate takes
  // it. `managerMsgAccess` is the manager's MSGACCESS; unless it is 11
  // (USEQACCESS) the client id and that level are handed back. With 11 the
  // manager's rules decide, then the group's, else level 1 (NONE). The
  // agent's own user (and a refused client without a name) comes back as
  // one blank. `userId` must hold kUserIdSize bytes. A client id that cannot
  // be used (longer than 12 characters, trailing blanks aside, or starting
  // with a blank) is refused: level 1, empty id, result 0. Otherwise 1.
  static int MsgAuthorize(int managerMsgAccess, const GOZCIQAccessQueue& groupRules,
                          const GOZCIQAccessQueue& managerRules,
                          const char* queueName, const char* clientId,
                          char* userId, int& level);

 private:
  void clear();

  std::vector<GOZCISetQAccess*> rules_;  // owned, in statement order
};

// One rule: 1 when `queueName` passes the queue mask, `clientId` one of the
// MSGAUTHUSERS masks and MSGACCOUNT is valid, with the user id to act under
// in `userId` (size bytes). Ids that do not fit into size - 1 characters
// make the rule not apply rather than being cut.
int VYD_MsgManipulateAuthCheckItem(const char* qNameMask, const char* msgAuthUsers,
                                   const char* msgAccount, const char* queueName,
                                   const char* clientId, char* userId,
                                   std::size_t size);
