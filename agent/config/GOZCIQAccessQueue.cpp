#include "config/GOZCIQAccessQueue.h"

#include <cctype>
#include <cstring>
#include <string>

#include "config/RequesterGate.h"
#include "config/VYD_Mask.h"
#include "config/VYD_MaskList.h"
#include "foundation/TextHelpers.h"
#include "juv/ras1.h"

RAS1_UNIT("GOZCIQAccessQueue");

GOZCIQAccessQueue::GOZCIQAccessQueue(const GOZCIQAccessQueue& other)
    : PZMemoryManager() {
  Assignment(other);
}

GOZCIQAccessQueue& GOZCIQAccessQueue::operator=(const GOZCIQAccessQueue& other) {
  Assignment(other);
  return *this;
}

GOZCIQAccessQueue::~GOZCIQAccessQueue() { clear(); }

void GOZCIQAccessQueue::clear() {
  for (GOZCISetQAccess* r : rules_) delete r;
  rules_.clear();
}

void GOZCIQAccessQueue::Assignment(const GOZCIQAccessQueue& other) {
  if (this == &other) return;
  clear();
  for (const GOZCISetQAccess* r : other.rules_) {
    GOZCISetQAccess* copy = new GOZCISetQAccess(*r);
    if (copy != nullptr) rules_.push_back(copy);
  }
}

std::size_t GOZCIQAccessQueue::find(const GOZCISetQAccess& rule, int& found) const {
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if (rules_[i]->equalFunction(rule)) {
      found = 1;
      return i;
    }
  }
  found = 0;
  return rules_.size();
}

int GOZCIQAccessQueue::insert(const GOZCISetQAccess& rule) {
  int found = 0;
  find(rule, found);
  if (found) {
    if (RAS1_FLAGS() & RAS1_DETAIL)
      RAS1_PRINTF("The Item exists when insert, QNameMask is :[%s], MsgAuthUsers is[%s]",
                  rule.strQName, rule.strMsgAuthUsers);
    return 0;
  }
  GOZCISetQAccess* copy = new GOZCISetQAccess(rule);
  if (copy == nullptr) return 0;
  rules_.push_back(copy);
  return 1;
}

void GOZCIQAccessQueue::modify(const GOZCISetQAccess& rule) {
  int found = 0;
  std::size_t pos = find(rule, found);
  if (found) {
    *rules_[pos] = rule;
    return;
  }
  GOZCISetQAccess* copy = new GOZCISetQAccess(rule);
  if (copy != nullptr) rules_.push_back(copy);
}

int GOZCIQAccessQueue::remove(const GOZCISetQAccess& rule) {
  int found = 0;
  std::size_t pos = find(rule, found);
  if (!found) return 0;
  delete rules_[pos];
  rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(pos));
  return 1;
}

void GOZCIQAccessQueue::dumpData() const {
  for (const GOZCISetQAccess* r : rules_) r->dumpData();
}

namespace {

// What one rule says of a request.
enum class RuleCheck { kNoMatch, kApplies, kUnusable };

// The rule's queue mask and users decide whether it applies; its account
// then gives the user id, and `agent` tells whether that is the agent's own
// authority. A rule that applies but whose account cannot be used (an
// unknown form, an id the queue manager cannot act under or longer than the
// buffer) says kUnusable.
RuleCheck CheckItem(const char* qNameMask, const char* msgAuthUsers, const char* msgAccount,
                    const char* queueName, const char* clientId, char* userId, std::size_t size,
                    bool* agent = nullptr) {
  if (agent != nullptr) *agent = false;
  if (clientId == nullptr) clientId = "";
  if (msgAccount == nullptr) msgAccount = "";
  if (userId == nullptr || size == 0) return RuleCheck::kNoMatch;
  if (!VYD_QNameMaskCheck(qNameMask, queueName)) {
    if (RAS1_FLAGS() & RAS1_DETAIL)
      RAS1_PRINTF("QNameMaskCheck Fail, QNameMask is :[%s], QName is :[%s]",
                  qNameMask ? qNameMask : "", queueName ? queueName : "");
    return RuleCheck::kNoMatch;
  }
  VYD_MaskList users;
  users.setup(msgAuthUsers);
  if (!users.isAuthorized(clientId)) {
    if (RAS1_FLAGS() & RAS1_DETAIL)
      RAS1_PRINTF("MsgAuthUsers check Fail, AUTHUSERS is :[%s], ClientID is:[%s]",
                  msgAuthUsers ? msgAuthUsers : "", clientId);
    return RuleCheck::kNoMatch;
  }
  std::string upper(msgAccount);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string chosen;
  if (upper == "UIUSER") {
    chosen = clientId;
  } else if (upper == "ZBAGENT") {
    chosen.clear();
    if (agent != nullptr) *agent = true;
  } else if (upper.compare(0, 5, "USER=") == 0) {
    chosen = msgAccount + 5;  // as written in the rule, case kept
    // "USER=" alone, or " ops1", must not become the agent or another id.
    if (!VYD_UsableUserId(chosen)) {
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Invalid MSGACCOUNT value, it is :[%s]", msgAccount);
      return RuleCheck::kUnusable;
    }
  } else {
    if (RAS1_FLAGS() & RAS1_DETAIL)
      RAS1_PRINTF("Invalid MSGACCOUNT value, it is :[%s]", msgAccount);
    return RuleCheck::kUnusable;
  }
  // Acting under a cut id would act as a different user.
  if (chosen.size() > size - 1) return RuleCheck::kUnusable;
  std::memcpy(userId, chosen.c_str(), chosen.size() + 1);
  return RuleCheck::kApplies;
}

}  // namespace

int VYD_MsgManipulateAuthCheckItem(const char* qNameMask, const char* msgAuthUsers,
                                   const char* msgAccount, const char* queueName,
                                   const char* clientId, char* userId,
                                   std::size_t size) {
  return CheckItem(qNameMask, msgAuthUsers, msgAccount, queueName, clientId, userId, size) == RuleCheck::kApplies
             ? 1
             : 0;
}

GOZQAccessDecision GOZCIQAccessQueue::Decide(const char* queueName, const char* clientId) const {
  GOZQAccessDecision best;
  for (const GOZCISetQAccess* r : rules_) {
    char id[kUserIdSize] = {};
    bool agent = false;
    const RuleCheck check =
        CheckItem(r->strQName, r->strMsgAuthUsers, r->strMsgAccount, queueName, clientId, id, sizeof id, &agent);
    if (check == RuleCheck::kNoMatch) continue;
    // A rule that applies but cannot be carried out denies: skipping it
    // would let a wider rule grant what it restricts.
    const int ruleLevel = check == RuleCheck::kApplies ? r->iMsgAccess : kMsgAccessNone;
    if (best.applies && ruleLevel >= best.level) continue;
    best.applies = true;
    best.level = ruleLevel;
    best.agent = check == RuleCheck::kApplies && agent;
    best.userId = check == RuleCheck::kApplies ? std::string(id) : std::string(clientId != nullptr ? clientId : "");
  }
  return best;
}

int GOZCIQAccessQueue::Authrize(const char* queueName, const char* clientId,
                                char* userId, int& level) const {
  const GOZQAccessDecision decision = Decide(queueName, clientId);
  if (!decision.applies) return 0;
  level = decision.level;
  VYDstrncpy(userId, decision.userId.c_str(), kUserIdSize);
  return 1;
}

int GOZCIQAccessQueue::MsgAuthorize(int managerMsgAccess,
                                    const GOZCIQAccessQueue& groupRules,
                                    const GOZCIQAccessQueue& managerRules,
                                    const char* queueName, const char* clientId,
                                    char* userId, int& level) {
  // The requester gate decides; this is its buffer form.
  std::string client;
  if (VYD_ClassifyRequester(clientId, &client) == RequesterKind::kUnusable) {
    // Never decide on, or act under, a cut or shifted form of the id.
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("ClientID cannot be used: [%s]", clientId);
    userId[0] = '\0';
    level = kMsgAccessNone;
    return 0;
  }
  const MessageAccess access = VYD_MessageGate(managerMsgAccess, groupRules, managerRules, queueName, clientId);
  level = access.level;
  if (managerMsgAccess != kMsgAccessUseQAccess && (RAS1_FLAGS() & RAS1_DETAIL))
    RAS1_PRINTF("MsgAccess not defined as QACCESS, so return the original clientID");
  // The agent's own user comes back as a single blank; a refusal names the
  // client it refused.
  const std::string id = access.actAs.IsAgent() ? std::string(" ")
                         : access.actAs.MayAct() ? access.actAs.Id()
                         : client.empty()        ? std::string(" ")
                                                 : client;
  VYDstrncpy(userId, id.c_str(), kUserIdSize);
  return 1;
}
