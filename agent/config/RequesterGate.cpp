/*
 * Decides whether a requester may run a command or reach a queue's messages, and as which user.
 * Both gates first classify the id, then pick an acting user from the configuration, and start
 * from a result that acts for nobody, so an early return refuses. Nothing is kept between calls;
 * the answer depends on the arguments alone.
 */
#include "config/RequesterGate.h"

#include <cstring>

#include "config/GOZCIQAccessQueue.h"
#include "config/VYD_MaskList.h"
#include "foundation/TextHelpers.h"
#include "juv/ras1.h"

RAS1_UNIT("RequesterGate");

namespace {

// Takes an unsigned char because a plain char may be signed: byte 0x80 would then be negative and
// count as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void Say(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
}

}  // namespace

bool VYD_UsableUserId(const std::string& id) {
  if (id.empty() || id.size() > kVYD_UserIdMax || id[0] == ' ') return false;
  for (char c : id)
    if (IsControl(static_cast<unsigned char>(c))) return false;
  return true;
}

// Blanks are trimmed before the test, so padding does not count towards the 12 characters. `id`
// stays empty unless the result is kNamed.
RequesterKind VYD_ClassifyRequester(const char* given, std::string* id) {
  const std::string text(VYDTrimmed(given));
  id->clear();
  if (text.empty()) return RequesterKind::kNameless;
  if (!VYD_UsableUserId(text)) return RequesterKind::kUnusable;
  *id = text;
  return RequesterKind::kNamed;
}

ActingUser ActingUser::Agent() {
  ActingUser user;
  user.agent_ = true;
  return user;
}

// An unusable id is dropped without an error; callers must ask MayAct() to notice.
ActingUser ActingUser::User(const std::string& id) {
  ActingUser user;
  if (VYD_UsableUserId(id)) user.id_ = id;
  return user;
}

int VYD_CommandGate(const CommandRules& rules, const char* requester, ActingUser* actAs, std::string* why) {
  RAS1_ENTRY("VYD_CommandGate");
  *actAs = ActingUser();
  std::string id;
  const RequesterKind kind = VYD_ClassifyRequester(requester, &id);
  if (kind == RequesterKind::kUnusable) {
    Say(why, "the user id cannot be used");
    return kVYD_CommandNotAuthorized;
  }
  // A nameless requester is tested as the empty name: an empty list or a lone "*" lets it pass, a
  // mask such as "OPS*" does not. A list that cannot be set up refuses everybody.
  VYD_MaskList users;
  if (!users.setup(rules.authUsers) || (!users.isEmpty() && !users.isAuthorized(id.c_str()))) {
    Say(why, "the user is not in ACTIONAUTHUSERS");
    return kVYD_CommandNotAuthorized;
  }
  // A requester without a name is acted for only under an account that does
  // not come from the requester: ZBAGENT or USER=<id>.
  const std::string account = rules.account != nullptr ? rules.account : "";
  // Stays a user that acts for nobody when the account is none of the forms below. The comparison
  // is exact: "USER=OPS1" gives OPS1, while "user=OPS1" and a bare "USER=" end in the refusal
  // after the chain.
  ActingUser chosen;
  if (account == "ZBAGENT") {
    chosen = ActingUser::Agent();
  } else if (account.empty() || account == "UIUSER") {
    chosen = ActingUser::User(id);
    if (!chosen.MayAct()) {
      Say(why, "the request has no user id");
      return kVYD_CommandNotAuthorized;
    }
  } else if (account.compare(0, 5, "USER=") == 0) {
    chosen = ActingUser::User(account.substr(5));
  }
  if (!chosen.MayAct()) {
    Say(why, "ACTIONACCOUNT names no usable user id");
    return kVYD_CommandNotAuthorized;
  }
  // Tested last, so a requester refused above gets 2035 even when COMMAND is NO.
  if (rules.commandAllowed == 0) {
    Say(why, "COMMAND(NO) allows no command");
    return kVYD_CommandsNotAllowed;
  }
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("ACTIONACCOUNT is:[%s], PLV-ClientID is:[%s], outputID is:[%s]", account.c_str(), id.c_str(),
                chosen.IsAgent() ? "" : chosen.Id().c_str());
  *actAs = chosen;
  return 0;
}

MessageAccess VYD_MessageGate(int managerMsgAccess, const GOZCIQAccessQueue& groupRules,
                              const GOZCIQAccessQueue& managerRules, const char* queue, const char* requester) {
  RAS1_ENTRY("VYD_MessageGate");
  MessageAccess access;
  std::string id;
  const RequesterKind kind = VYD_ClassifyRequester(requester, &id);
  if (kind == RequesterKind::kUnusable) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("ClientID cannot be used: [%s]", requester);
    return access;
  }
  // The queue manager opens the name without its trailing blanks, and the
  // request hands it no more than 48 characters: a padded name must meet
  // the rules of the queue it opens, and a longer one, cut, would open a
  // queue it was never judged for.
  const std::string name(VYDTrimmed(queue));
  if (name.size() > kVYD_QueueNameMax) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Queue name cannot be used: [%s]", name.c_str());
    return access;
  }
  // Points into the local `name`, so the rules and the trace below see the trimmed text.
  queue = name.c_str();
  if (managerMsgAccess != kMsgAccessUseQAccess) {
    // No rule here can hand a nameless requester to the agent.
    if (kind == RequesterKind::kNamed) {
      access.level = managerMsgAccess;
      access.actAs = ActingUser::User(id);
    }
    return access;
  }
  // The group's rules are asked only when no manager rule applies; a manager rule that applies is
  // final, even if it grants nothing.
  GOZQAccessDecision decision = managerRules.Decide(queue, id.c_str());
  if (!decision.applies) decision = groupRules.Decide(queue, id.c_str());
  if (!decision.applies) return access;
  access.actAs = decision.agent ? ActingUser::Agent() : ActingUser::User(decision.userId);
  // A rule's level counts only with a user to act as, so a rule yielding an unusable id gives
  // NONE.
  access.level = access.actAs.MayAct() ? decision.level : kMsgAccessNone;
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("szQueueName is: [%s], szClientID is: [%s], szAuthorizedID is :[%s], iOugMsgAccess is :[%d]", queue,
                id.c_str(), access.actAs.Id().c_str(), access.level);
  return access;
}
