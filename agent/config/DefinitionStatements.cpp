// SET QUEUE, SET CHANNEL, SET EVENTQIN, SET EVENTQOUT and SET QACCESS.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/CommandFile.h"
#include "config/ConfigLog.h"
#include "config/ConfigStatements.h"
#include "config/GOZBaseContainer.h"
#include "config/GOZCIQAccessQueue.h"
#include "config/GOZCISetEventQ.h"
#include "config/GOZCISetQAccess.h"
#include "config/ParseSupport.h"
#include "juv/ras1.h"

RAS1_UNIT("DefinitionStatements");

namespace {

constexpr std::size_t kNameMax = 48;
constexpr std::size_t kChannelMax = 20;

// A name that is the statement's last word and has no ")" may have been
// cut where the reader split a long line: it would name another queue,
// channel or owner.
constexpr const char* kCutName = " The name must end with ')'";

enum QDefType { kTypeNone, kTypePredefined, kTypePermDyn, kTypeTempDyn, kTypeAll };

QDefType qdefType(const std::string& value) {
  if (valueIs(value, "PREDEFINED")) return kTypePredefined;
  if (valueIs(value, "PERMDYN")) return kTypePermDyn;
  if (valueIs(value, "TEMPDYN")) return kTypeTempDyn;
  if (valueIs(value, "ALL")) return kTypeAll;
  return kTypeNone;
}

// QDEFTYPE: one value, or two (the reader made their separator a blank, so
// the second is the next piece of the statement).
void applyQDefType(const std::string& first, StatementTokens& tokens,
                   GOZCISetQueue& record) {
  const std::size_t saved = tokens.position();
  std::string piece;
  const bool got = tokens.next(" )", piece);
  const QDefType a = qdefType(first);
  const QDefType b = got ? qdefType(piece) : kTypeNone;
  const bool second = got && (b == kTypePredefined || b == kTypePermDyn ||
                              (b == kTypeTempDyn && a != kTypeTempDyn));
  if (second) {
    auto pair = [&](QDefType x, QDefType y) {
      return (a == x && b == y) || (a == y && b == x);
    };
    if (pair(kTypePredefined, kTypePermDyn))
      record.iDefTypes = 6;
    else if (pair(kTypePredefined, kTypeTempDyn))
      record.iDefTypes = 5;
    else if (pair(kTypePermDyn, kTypeTempDyn))
      record.iDefTypes = 3;
    else
      ConfigLogMessage(44, first.c_str(),
                       "QDEFTYPE ERROR ON MULTIPLE SELECTIONS. Not a valid combination of parameters");
    return;
  }
  tokens.restore(saved);
  switch (a) {
    case kTypePredefined: record.iDefTypes = 4; break;
    case kTypePermDyn: record.iDefTypes = 2; break;
    case kTypeTempDyn: record.iDefTypes = 1; break;
    case kTypeAll: record.iDefTypes = 7; break;
    default:
      ConfigLogMessage(44, first.c_str(), "for QDEFTYPE. Specify PREDEFINED|PERMDYN|TEMPDYN|ALL");
      break;
  }
}

// STATUS(ADD|DELETE): `status` becomes 1 for ADD, 2 for DELETE and the
// record is marked. Any other value logs message `number` and gives false.
template <class Record>
bool takeStatus(int number, const std::string& value, Record& record, int& status) {
  int s = valueIs(value, "ADD") ? 1 : valueIs(value, "DELETE") ? 2 : 0;
  if (s == 0) {
    ConfigLogMessage(number, value.c_str(), " for STATUS. Specify ADD|DELETE");
    return false;
  }
  status = s;
  record.iStatus = 1;
  return true;
}

// MGRNAME(name) or GROUP(name) of SET QUEUE and SET CHANNEL: the first one
// given owns the record, later ones are passed over. A name too long, or one
// that may have been cut (`mayBeCut`), logs message `number` and gives
// false: the statement is dropped.
template <class Record>
bool takeOwner(int number, const std::string& keyword, const std::string& value, bool mayBeCut,
               Record& record) {
  if (record.iOwnerType != 0) return true;
  if (value.size() > kNameMax) {
    ConfigLogMessage(number, value.c_str(), " for owner name. Name must have 1 to 48 characters");
    return false;
  }
  if (mayBeCut) {
    ConfigLogMessage(number, value.c_str(), kCutName);
    return false;
  }
  copyField(record.szOwner, sizeof record.szOwner, value);
  record.iOwnerType = keywordIs(keyword, "MGRNAME") ? 1 : 2;
  return true;
}

// The statement's definition: the entry with the record's mask in the first
// list of its owner (by owner type and name) that holds one, or null. Two
// statements name the same definition when they name the same owner, by
// whatever name: a manager and a group of the same name are two owners,
// and a manager's name and nickname one.
GOZCISetQueue* queueDefinition(GOZBaseContainer& c, const GOZCISetQueue& record) {
  for (auto* list : c.QueueDefLists(record.iOwnerType, record.szOwner))
    if (GOZCISetQueue* d = c.FindQueueDef(*list, record.szQueueMask)) return d;
  return nullptr;
}

GOZCISetChannel* channelDefinition(GOZBaseContainer& c, const GOZCISetChannel& record) {
  for (auto* list : c.ChannelDefLists(record.iOwnerType, record.szOwner))
    if (GOZCISetChannel* d = c.FindChannelDef(*list, record.szChannelMask)) return d;
  return nullptr;
}

// Position of `def` in the container's list `all`, or -1. Only a removal
// needs it: looked up for every statement, it would cost the length of the
// list each time.
template <class Def>
int positionIn(const std::vector<Def*>& all, const Def* def) {
  if (def == nullptr) return -1;
  auto at = std::find(all.begin(), all.end(), def);
  return at == all.end() ? -1 : static_cast<int>(at - all.begin());
}

}  // namespace

int find_queue_index(const GOZCISetQueue& record, int& found) {
  found = 0;
  if (pGOZBaseContainer == nullptr) return -1;
  const GOZCISetQueue* d = queueDefinition(*pGOZBaseContainer, record);
  found = d != nullptr;
  return positionIn(pGOZBaseContainer->queueDefs, d);
}

int find_channel_index(const GOZCISetChannel& record, int& found) {
  found = 0;
  if (pGOZBaseContainer == nullptr) return -1;
  const GOZCISetChannel* d = channelDefinition(*pGOZBaseContainer, record);
  found = d != nullptr;
  return positionIn(pGOZBaseContainer->channelDefs, d);
}

void parse_queue(const char* statement) {
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr || statement == nullptr) return;
  GOZCISetQueue record;
  StatementTokens tokens(statement);
  skipStatementWords(tokens, true);
  int status = 0;
  std::string word, keyword, value;
  while (tokens.next(" ", word)) {
    if (parse_token(word.c_str(), keyword, value) != 0) {
      ConfigLogMessage(44, word.c_str(), "unknown or not specified");
    } else if (keywordIs(keyword, "NAME")) {
      if (value.empty()) {
        ConfigLogMessage(44, "", "No queue mask was specified");
        return;
      }
      if (value.size() > kNameMax) {
        ConfigLogMessage(44, value.c_str(), "for NAME. Queue mask must have 1 to 48 characters");
        return;
      }
      if (optionMayBeCut(word, tokens)) {
        ConfigLogMessage(44, value.c_str(), kCutName);
        return;
      }
      copyField(record.szQueueMask, sizeof record.szQueueMask, value);
    } else if (keywordIs(keyword, "MGRNAME") || keywordIs(keyword, "GROUP")) {
      if (!takeOwner(44, keyword, value, optionMayBeCut(word, tokens), record)) return;
    } else if (keywordIs(keyword, "STATUS")) {
      takeStatus(44, value, record, status);
    } else if (keywordIs(keyword, "QDEFTYPE")) {
      applyQDefType(value, tokens, record);
    } else if (keywordIs(keyword, "STATISTICS")) {
      if (!yesNo(value, record.iStatistics))
        ConfigLogMessage(44, value.c_str(), " for STATISTICS. Specify YES|NO");
    } else {
      ConfigLogMessage(50, keyword.c_str());
    }
  }

  if (record.iOwnerType == 0) {
    ConfigLogMessage(58, record.szQueueMask, "SET QUEUE");
    return;
  }
  const GOZCISetQueue* stored = queueDefinition(*c, record);
  const bool found = stored != nullptr;
  if (status == 0) {
    if (found)
      record.Modify(*c, -1);  // the owner's entry is the stored record
    else
      record.insert(*c);
  } else if (status == 1) {
    if (found)
      ConfigLogMessage(46, record.szQueueMask);
    else
      record.insert(*c);
  } else {
    if (!found)
      ConfigLogMessage(48, record.szQueueMask);
    else
      record.Remove(*c, positionIn(c->queueDefs, stored));
  }
}

void parse_channel(const char* statement) {
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr || statement == nullptr) return;
  GOZCISetChannel record;
  StatementTokens tokens(statement);
  skipStatementWords(tokens, true);
  int status = 0;
  std::string word, keyword, value;
  while (tokens.next(" ", word)) {
    if (parse_token(word.c_str(), keyword, value) != 0) {
      ConfigLogMessage(45, word.c_str(), "unknown or not specified");
    } else if (keywordIs(keyword, "NAME")) {
      if (value.empty()) {
        ConfigLogMessage(45, "", "No channel mask was specified");
        return;
      }
      if (value.size() > kChannelMax) {
        ConfigLogMessage(45, value.c_str(), "for NAME. Channel mask must have 1 to 20 characters");
        return;
      }
      if (optionMayBeCut(word, tokens)) {
        ConfigLogMessage(45, value.c_str(), kCutName);
        return;
      }
      copyField(record.szChannelMask, sizeof record.szChannelMask, value);
    } else if (keywordIs(keyword, "MGRNAME") || keywordIs(keyword, "GROUP")) {
      if (!takeOwner(45, keyword, value, optionMayBeCut(word, tokens), record)) return;
    } else if (keywordIs(keyword, "STATUS")) {
      takeStatus(45, value, record, status);
    } else {
      ConfigLogMessage(51, keyword.c_str());
    }
  }

  if (record.iOwnerType == 0) {
    ConfigLogMessage(58, record.szChannelMask, "SET CHANNEL");
    return;
  }
  const GOZCISetChannel* stored = channelDefinition(*c, record);
  const bool found = stored != nullptr;
  if (status == 2) {
    if (!found)
      ConfigLogMessage(49, record.szChannelMask);
    else
      record.Remove(*c, positionIn(c->channelDefs, stored));
  } else if (found) {
    ConfigLogMessage(status == 1 ? 47 : 59, record.szChannelMask);
  } else {
    record.insert(*c);
  }
}

void parse_EventQIn(const char* statement) { parse_EventQ(statement, 1); }

void parse_EventQOut(const char* statement) { parse_EventQ(statement, 2); }

void parse_EventQ(const char* statement, int which) {
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr || statement == nullptr) return;
  const char* io = which == 1 ? "IN" : "OUT";
  std::unique_ptr<GOZCISetEventQ> record(
      which == 1 ? static_cast<GOZCISetEventQ*>(new GOZCISetEventQIn)
                 : static_cast<GOZCISetEventQ*>(new GOZCISetEventQOut));
  if (!record) {
    ConfigLogMessage(3, which == 1 ? "GOZCISetEventQIn" : "GOZCISetEventQOut");
    return;
  }
  static const char* const kQueueKeywords[kEvtQueueCount] = {
      "QMGRQ", "CHANNELQ", "PERFMQ", "LOGGERQ", "CONFIGQ", "COMMANDQ"};

  StatementTokens tokens(statement);
  skipStatementWords(tokens, false);
  std::string word, keyword, value;
  while (tokens.next(" ", word)) {
    if (parse_token(word.c_str(), keyword, value) != 0) {
      ConfigLogMessage(80, io, word.c_str(), "unknown or not spcified");
      continue;
    }
    const bool mgr = keywordIs(keyword, "MGRNAME");
    if (mgr || keywordIs(keyword, "GROUP")) {
      if (record->iOwnerType != 0) {
        ConfigLogMessage(80, io, "MGRNAME or GROUP have been defined before.",
                         mgr ? "this MGRNAME is ignored" : "this GROUP is ignored");
        continue;
      }
      if (!mgr && value.empty()) {
        ConfigLogMessage(80, io, "GROUP", " value not specified");
        return;
      }
      if (value.size() > kNameMax) {
        ConfigLogMessage(80, io, value.c_str(), " for owner name. Name must have 1 to 48 characters");
        return;
      }
      if (optionMayBeCut(word, tokens)) {
        ConfigLogMessage(80, io, value.c_str(), kCutName);
        return;
      }
      copyField(record->szOwner, sizeof record->szOwner, value);
      record->iOwnerType = mgr ? 1 : 2;
      continue;
    }
    int q = -1;
    for (int i = 0; i < kEvtQueueCount && q < 0; ++i)
      if (keywordIs(keyword, kQueueKeywords[i])) q = i;
    if (q < 0) {
      ConfigLogMessage(81, io, keyword.c_str());
    } else if (value.empty()) {
      ConfigLogMessage(80, io, keyword.c_str(), " value not specified");
    } else if (value.size() > kNameMax) {
      ConfigLogMessage(80, io, value.c_str(), " for queue name. Name must have 1 to 48 characters");
    } else if (optionMayBeCut(word, tokens)) {
      ConfigLogMessage(80, io, value.c_str(), kCutName);
    } else {
      copyField(record->szQueues[q], sizeof record->szQueues[q], value);
    }
  }

  if (record->iOwnerType == 0) {
    ConfigLogMessage(58, "for SET EVENTQ", io);
    return;
  }
  bool matched = false;
  if (record->iOwnerType == 1) {
    for (GOZCISetManager* m : c->ManagersNamed(record->szOwner)) {
      m->SetEvtQs(*record, which);
      matched = true;
    }
  } else {
    for (GOZCISetGroup* g : c->GroupsNamed(record->szOwner)) {
      g->SetEvtQs(*record, which);
      matched = true;
    }
  }
  if (!matched)
    ConfigLogMessage(86, io, record->iOwnerType == 1 ? "MGRNAME " : "GROUP ",
                     record->szOwner, io);
}

void parse_qaccess(const char* statement) {
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr || statement == nullptr) return;
  const bool detail = (RAS1_FLAGS() & RAS1_DETAIL) != 0;
  GOZCISetQAccess record;
  const std::string original(statement);
  std::string prepared(statement);
  if (detail) RAS1_PRINTF("cmd_buffer before prepare is:%s", prepared.c_str());
  parse_PrepareComma(prepared.data(), "MSGAUTHUSERS");
  prepared.resize(std::strlen(prepared.c_str()));
  parse_PrepareSpace(prepared.data(), "MSGACCOUNT");
  prepared.resize(std::strlen(prepared.c_str()));
  if (detail) RAS1_PRINTF("cmd_buffer is:%s", prepared.c_str());

  // Message 113 was logged: the statement cannot be used as written. When it
  // still names its queues and users it is kept as a rule that grants
  // nothing: dropped, it would let a wider rule grant what it restricts.
  bool invalid = false;
  bool noQueues = false;  // NAME or owner unusable: there is no rule to keep
  bool hasAccess = false, hasUsers = false, hasAccount = false;
  int status = 0;
  StatementTokens tokens(prepared.c_str());
  skipStatementWords(tokens, true);
  std::string word, keyword, value;
  while (tokens.next(" ", word)) {
    if (parse_token(word.c_str(), keyword, value) != 0) {
      ConfigLogMessage(113, word.c_str(), "unknown or not specified");
      invalid = true;
    } else if (keywordIs(keyword, "NAME")) {
      if (value.empty()) {
        ConfigLogMessage(113, "NAME", "No queue mask was specified");
        invalid = noQueues = true;
      } else if (value.size() > kNameMax) {
        // Cut, it would name another queue's mask.
        ConfigLogMessage(113, value.c_str(), "Queue mask must have 1 to 48 characters");
        invalid = noQueues = true;
      } else if (optionMayBeCut(word, tokens)) {
        ConfigLogMessage(113, value.c_str(), "Queue mask must end with ')'");
        invalid = noQueues = true;
      } else {
        copyField(record.strQName, sizeof record.strQName, value);
      }
    } else if (keywordIs(keyword, "MSGAUTHUSERS")) {
      if (!value.empty()) {
        copyField(record.strMsgAuthUsers, sizeof record.strMsgAuthUsers, value);
        hasUsers = true;
        if (value.size() >= sizeof record.strMsgAuthUsers) {
          // A cut list names other users; kept only to refuse.
          ConfigLogMessage(113, "MSGAUTHUSERS", "The user list must have at most 255 characters");
          invalid = true;
        } else if (optionMayBeCut(word, tokens)) {
          ConfigLogMessage(113, "MSGAUTHUSERS", "The user list must end with ')'");
          invalid = true;
        }
      }
    } else if (keywordIs(keyword, "MSGACCOUNT")) {
      if (value.size() > 5 && valueIs(value.substr(0, 5), "USER=") &&
          value.size() - 5 > GOZCIQAccessQueue::kUserIdSize - 1) {
        // Such a rule can never be carried out; it is kept to refuse.
        ConfigLogMessage(113, value.c_str(), "MSGACCOUNT user id must have at most 12 characters");
        invalid = true;
        hasAccount = true;  // given, only unusable: one message is enough
      } else if (optionMayBeCut(word, tokens)) {
        // A cut USER= value would act as a different user.
        ConfigLogMessage(113, value.c_str(), "MSGACCOUNT must end with ')'");
        invalid = true;
        hasAccount = true;
      } else if (!value.empty() && parse_checkAuthAccount(value.c_str())) {
        copyField(record.strMsgAccount, sizeof record.strMsgAccount, value);
        hasAccount = true;
      }
    } else if (keywordIs(keyword, "MSGACCESS")) {
      static const struct { const char* word; int level; } kLevels[] = {
          {"NONE", 1}, {"DESC", 3}, {"RETRY", 5}, {"DATA", 7}, {"DELETE", 9}};
      for (const auto& l : kLevels) {
        if (valueIs(value, l.word)) {
          record.iMsgAccess = l.level;
          hasAccess = true;
          break;
        }
      }
      if (detail)
        RAS1_PRINTF("MSGACCESS is :[%s], iMsgAccess is:[%d]", value.c_str(), record.iMsgAccess);
    } else if (keywordIs(keyword, "MGRNAME") || keywordIs(keyword, "GROUP")) {
      if (record.iOwnerType == 0 && optionMayBeCut(word, tokens)) {
        // The rule would go to another owner, or to none.
        ConfigLogMessage(113, value.c_str(), "The owner name must end with ')'");
        invalid = noQueues = true;
      } else if (record.iOwnerType == 0 && value.size() > kNameMax) {
        // Cut to the field, it would name another manager or group.
        ConfigLogMessage(113, value.c_str(), "The owner name must have 1 to 48 characters");
        invalid = noQueues = true;
      } else if (record.iOwnerType == 0) {
        copyField(record.strOwner, sizeof record.strOwner, value);
        record.iOwnerType = keywordIs(keyword, "MGRNAME") ? 1 : 2;
      }
    } else if (keywordIs(keyword, "STATUS")) {
      if (!takeStatus(113, value, record, status)) invalid = true;
    } else if (keywordIs(keyword, "COMMENT")) {
      // Accepted for the reader's benefit; not stored.
    } else {
      ConfigLogMessage(114, keyword.c_str());
    }
  }

  if (!hasAccess) {
    ConfigLogMessage(113, original.c_str(), "MSGACCESS Must specify NONE|DESC|RETRY|DATA|DELETE");
    invalid = true;
  }
  if (!hasUsers) {
    ConfigLogMessage(113, original.c_str(), "MSGAUTHUSERS Must specify MSGAUTHUSERS parameter");
    invalid = true;
  }
  if (!hasAccount) {
    ConfigLogMessage(113, original.c_str(), "MSGACCOUNT must specify like ZBAGENT|UIUSER|USER=userid");
    invalid = true;
  }
  if (invalid && (noQueues || !hasUsers)) return;
  if (record.iOwnerType == 0) {
    ConfigLogMessage(58, record.strQName, "SET QACCESS");
    return;
  }
  // A rule for an owner that is not defined (a misspelt name, or a rule
  // written before its SET MANAGER) reaches no list. Lost without a word,
  // a restricting rule would leave a wider one to grant what it forbids.
  const bool manager = record.iOwnerType == GOZCISetQAccess::kOwnerManager;
  if (!c->QAccessOwnerDefined(record)) {
    ConfigLogMessage(113, record.strOwner,
                     manager ? "MGRNAME names no manager defined before it" : "GROUP names no group defined before it");
    return;
  }
  if (invalid) {
    record.iMsgAccess = kMsgAccessNone;
    record.strMsgAccount[0] = '\0';  // no account: the rule applies and acts for nobody
    if (detail) RAS1_PRINTF("SET QACCESS kept as a rule that grants nothing: [%s]", original.c_str());
    if (status == 1) {
      if (!c->insertQAccessInfo(record)) ConfigLogMessage(115, record.strQName);
    } else {
      c->ModifyQAccessInfo(record);
    }
    return;
  }
  if (status == 0) {
    c->ModifyQAccessInfo(record);
  } else if (status == 1) {
    if (!c->insertQAccessInfo(record)) ConfigLogMessage(115, record.strQName);
  } else {
    if (!c->removeQAccessInfo(record)) ConfigLogMessage(116, record.strQName);
  }
}
