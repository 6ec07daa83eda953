// SET GROUP and SET MANAGER.
#include <climits>
#include <cstring>
#include <string>

#include "config/CommandFile.h"
#include "config/ConfigLog.h"
#include "config/ConfigStatements.h"
#include "config/GOZBaseContainer.h"
#include "config/ParseSupport.h"
#include "config/RequesterGate.h"
#include "juv/ras1.h"

RAS1_UNIT("GroupManagerStatements");

namespace {

enum class Opt {
  Name, Default, Command, AggrHist, MaxEvent, RetainHist, ErrLogMax,
  ErrLogCycle, RecentAcct, RecentStat, Events, Hlq, Unsupported, Like,
  MsgAccess, RqModel, ActionAuthUsers, ActionAccount, AccountingInfo,
  StatisticsInfo, Remote, Active, Group, Status, Nickname
};

struct OptEntry {
  const char* keyword;
  Opt opt;
};

// Keywords in the order they are tried: with prefix matching the first
// entry that a short keyword matches wins.
const OptEntry kGroupOptions[] = {
    {"NAME", Opt::Name},
    {"DEFAULT", Opt::Default},
    {"COMMAND", Opt::Command},
    {"AGGRHIST", Opt::AggrHist},
    {"MAXEVENT", Opt::MaxEvent},
    {"RETAINHIST", Opt::RetainHist},
    {"ERRLOGMAX", Opt::ErrLogMax},
    {"ERRLOGCYCLE", Opt::ErrLogCycle},
    {"RECENTACCOUNTINGSAMPLES", Opt::RecentAcct},
    {"RECENTSTATISTICSSAMPLES", Opt::RecentStat},
    {"EVENTS", Opt::Events},
    {"HLQ", Opt::Hlq},
    {"ICYCLE", Opt::Unsupported},
    {"ROUTE", Opt::Unsupported},
    {"REMOTEQ", Opt::Unsupported},
    {"RUSERID", Opt::Unsupported},
    {"LIKE", Opt::Like},
    {"MSGACCESS", Opt::MsgAccess},
    {"RQMODEL", Opt::RqModel},
    {"ACTIONAUTHUSERS", Opt::ActionAuthUsers},
    {"ACTIONACCOUNT", Opt::ActionAccount},
    {"ACCOUNTINGINFO", Opt::AccountingInfo},
    {"STATISTICSINFO", Opt::StatisticsInfo},
};

const OptEntry kManagerOptions[] = {
    {"NAME", Opt::Name},
    {"REMOTE", Opt::Remote},
    {"ACTIVE", Opt::Active},
    {"GROUP", Opt::Group},
    {"STATUS", Opt::Status},
    {"EVENTS", Opt::Events},
    {"HLQ", Opt::Hlq},
    {"ICYCLE", Opt::Unsupported},
    {"SYSNAME", Opt::Unsupported},
    {"LIKE", Opt::Like},
    {"MAXEVENT", Opt::MaxEvent},
    {"AGGRHIST", Opt::AggrHist},
    {"RETAINHIST", Opt::RetainHist},
    {"ERRLOGCYCLE", Opt::ErrLogCycle},
    {"ERRLOGMAX", Opt::ErrLogMax},
    {"RECENTACCOUNTINGSAMPLES", Opt::RecentAcct},
    {"RECENTSTATISTICSSAMPLES", Opt::RecentStat},
    {"MSGACCESS", Opt::MsgAccess},
    {"COMMAND", Opt::Command},
    {"NICKNAME", Opt::Nickname},
    {"RQMODEL", Opt::RqModel},
    {"ACTIONAUTHUSERS", Opt::ActionAuthUsers},
    {"ACTIONACCOUNT", Opt::ActionAccount},
    {"ACCOUNTINGINFO", Opt::AccountingInfo},
    {"STATISTICSINFO", Opt::StatisticsInfo},
};

template <std::size_t N>
bool lookup(const OptEntry (&table)[N], const std::string& keyword, Opt& opt) {
  for (const OptEntry& e : table) {
    if (keywordIs(keyword, e.keyword)) {
      opt = e.opt;
      return true;
    }
  }
  return false;
}

// Message numbers and reason texts that differ between the two statements.
struct Texts {
  int invalid;      // option invalid
  int unsupported;  // setting not supported
  const char* unknownWord;
  const char* command;
  const char* events;
  const char* hlq;
  const char* msgAccess;
  const char* rqModel;
  const char* actionAccount;
};

const Texts kGroupTexts = {
    29, 30, "unknown or not spcified",
    " for COMMAND. Specify YES|NO",
    "for EVENTS. Specify REMOVE|BROWSE|NO",
    "for HLQ. HLQ must have 1 to 8 characters",
    " for MSGACCESS. Specify NONE|DESC|RETRY|DATA|DELETE|USEQACCESS",
    "for RQMODEL. RQMODEL must have 1 to ZB_Q_NAME_LENGTH characters",
    "for ACTIONACCOUNT. ACTIONACCOUNT must specify ZBAGENT/UIUSER/USER=userid",
};

const Texts kManagerTexts = {
    32, 33, " unknown",
    " for COMMAND. Specify YES|NO",
    "for EVENTS. Specify REMOVE|BROWSE|NO",
    " for HLQ. HLQ must have 1 to 8 characters",
    " for MSGACCESS. Specify NONE|DESC|RETRY|DATA|DELETE|USEQACCESS",
    "for RQMODEL. RQMODEL must have 1 to ZB_Q_NAME_LENGTH characters",
    "for ACTIONACCOUNT. ACCTIONACCOUNT must specify ZBAGENT/UIUSER/USER=userid",
};

// What the numeric settings may hold. A negative history limit or retention
// would read as no limit at all (they are compared unsigned), so below 0 is
// refused; above, a setting is the user's choice of what to keep and how
// often to look, up to the largest int.
// 0 keeps its meaning: no history kept, no expiry delay, error log off, the
// default number of recent records.
const NumberSetting kAggrHist{"AGGRHIST", 0, INT_MAX};
const NumberSetting kMaxEvent{"MAXEVENT", 0, INT_MAX};
const NumberSetting kRetainHist{"RETAINHIST", 0, INT_MAX};
const NumberSetting kErrLogMax{"ERRLOGMAX", 0, INT_MAX};
const NumberSetting kErrLogCycle{"ERRLOGCYCLE", 0, INT_MAX};
const NumberSetting kRecentAcct{"RECENTACCOUNTINGSAMPLES", 0, INT_MAX};
const NumberSetting kRecentStat{"RECENTSTATISTICSSAMPLES", 0, INT_MAX};

constexpr std::size_t kNameMax = 48;

// A name that is the statement's last word and has no ")" may have been
// cut where the reader split a long line: it would name another manager,
// group or queue.
constexpr const char* kCutName = " The name must end with ')'";
constexpr std::size_t kActionAccountMax = 17;

// A user list that was cut would name other users: cut just after an
// asterisk it lets in everybody the rest of the mask matches, and a name
// cut short is another user's. Only the names known to be whole are kept:
// those that fit the field, less the last one when the list may be cut. When
// none is left, an empty list would let everybody act, so the list keeps a
// mask that only names longer than any user id match.
std::string wholeUsers(std::string list, std::size_t room, bool mayBeCut) {
  if (mayBeCut) {
    while (!list.empty() && list.back() == ',') list.pop_back();
    const std::size_t comma = list.rfind(',');
    list.resize(comma != std::string::npos ? comma : 0);
  }
  if (list.size() > room) {
    const std::size_t comma = list.rfind(',', room);
    list.resize(comma != std::string::npos ? comma : 0);
  }
  if (list.empty()) list.assign(kVYD_UserIdMax + 1, '?');
  return list;
}

void reportUnknownWord(const Texts& t, const std::string& word) {
  ConfigLogMessage(t.invalid, word.c_str(), t.unknownWord);
  std::fprintf(parseOutput(), " %s is not specified\n", keywordPart(word).c_str());
  std::fflush(parseOutput());
}

void reportUnknownKeyword(const Texts& t, const std::string& keyword) {
  ConfigLogMessage(t.unsupported, keyword.c_str());
  std::fprintf(parseOutput(), "======> %s <===== not supported\n", keyword.c_str());
  std::fprintf(parseOutput(), "                  option ignored\n");
  std::fflush(parseOutput());
}

// NO/REMOVE/BROWSE of ACCOUNTINGINFO and STATISTICSINFO.
bool collectMode(const std::string& value, int& field) {
  if (valueIs(value, "NO")) {
    field = 0;
  } else if (valueIs(value, "REMOVE")) {
    field = 1;
  } else if (valueIs(value, "BROWSE")) {
    field = 2;
  } else {
    return false;
  }
  return true;
}

// Applies one of the settings both statements share: `word` is the option
// word `value` came from, just taken from `tokens`.
void applySetting(Opt opt, const std::string& word, const std::string& value, StatementTokens& tokens,
                  GOZCISettings& s, const Texts& t) {
  const bool mayBeCut = opt == Opt::ActionAuthUsers ? optionCutAtLineEnd(word, tokens)
                                                    : optionMayBeCut(word, tokens);
  const auto number = [&](const NumberSetting& range, int& field) {
    field = numberSetting(value, range, field, t.invalid, mayBeCut);
  };
  switch (opt) {
    case Opt::Command:
      if (!yesNo(value, s.iCommand)) ConfigLogMessage(t.invalid, value.c_str(), t.command);
      break;
    case Opt::AggrHist: number(kAggrHist, s.iAggrHist); break;
    case Opt::MaxEvent: number(kMaxEvent, s.iMaxEvent); break;
    case Opt::RetainHist: number(kRetainHist, s.iRetainHist); break;
    case Opt::ErrLogMax: number(kErrLogMax, s.iErrLogMax); break;
    case Opt::ErrLogCycle: number(kErrLogCycle, s.iErrLogCycle); break;
    case Opt::RecentAcct: number(kRecentAcct, s.iRecentAccountingSamples); break;
    case Opt::RecentStat: number(kRecentStat, s.iRecentStatisticsSamples); break;
    case Opt::Events:
      if (valueIs(value, "REMOVE"))
        s.iEvents = 1;
      else if (valueIs(value, "BROWSE"))
        s.iEvents = 2;
      else if (valueIs(value, "NO"))
        s.iEvents = 3;
      else
        ConfigLogMessage(t.invalid, value.c_str(), t.events);
      break;
    case Opt::Hlq:
      if (mayBeCut)
        ConfigLogMessage(t.invalid, value.c_str(), "for HLQ. The value must end with ')'");
      else if (!value.empty() && value.size() <= 8)
        copyField(s.szHLQ, sizeof s.szHLQ, value);
      else
        ConfigLogMessage(t.invalid, value.c_str(), t.hlq);
      break;
    case Opt::MsgAccess: {
      static const struct { const char* word; int level; } kLevels[] = {
          {"NONE", 1}, {"DESC", 3}, {"RETRY", 5}, {"DATA", 7}, {"DELETE", 9},
          {"USEQACCESS", 11}};
      bool known = false;
      for (const auto& l : kLevels) {
        if (valueIs(value, l.word)) {
          s.iMsgAccess = l.level;
          known = true;
          break;
        }
      }
      if (!known) ConfigLogMessage(t.invalid, value.c_str(), t.msgAccess);
      break;
    }
    case Opt::RqModel:
      if (mayBeCut)
        ConfigLogMessage(t.invalid, value.c_str(), "for RQMODEL. The value must end with ')'");
      else if (!value.empty() && value.size() <= kNameMax)
        copyField(s.szRQModel, sizeof s.szRQModel, value);
      else
        ConfigLogMessage(t.invalid, value.c_str(), t.rqModel);
      break;
    case Opt::ActionAuthUsers:
      if (mayBeCut || value.size() >= sizeof s.szActionAuthUsers) {
        ConfigLogMessage(t.invalid, "ACTIONAUTHUSERS",
                         mayBeCut ? "The user list must end with ')'; only its whole names are kept"
                                  : "The user list must have at most 255 characters; only its whole names are kept");
        copyField(s.szActionAuthUsers, sizeof s.szActionAuthUsers,
                  wholeUsers(value, sizeof s.szActionAuthUsers - 1, mayBeCut));
      } else {
        copyField(s.szActionAuthUsers, sizeof s.szActionAuthUsers, value);
      }
      break;
    case Opt::ActionAccount:
      // A cut USER= value would run actions as a different user.
      if ((value.empty() || parse_checkAuthAccount(value.c_str())) &&
          value.size() <= kActionAccountMax && !mayBeCut)
        copyField(s.szActionAccount, sizeof s.szActionAccount, value);
      else
        ConfigLogMessage(t.invalid, value.c_str(), t.actionAccount);
      break;
    case Opt::AccountingInfo:
      if (!collectMode(value, s.iAccountingInfo)) ConfigLogMessage(t.unsupported, value.c_str());
      break;
    case Opt::StatisticsInfo:
      if (!collectMode(value, s.iStatisticsInfo)) ConfigLogMessage(t.unsupported, value.c_str());
      break;
    default:
      break;
  }
}

std::string prepareStatement(const char* statement, bool traceIt) {
  std::string prepared(statement);
  if (traceIt) RAS1_PRINTF("SET MANAGER command line is :[%s]", prepared.c_str());
  parse_PrepareComma(prepared.data(), "ACTIONAUTHUSERS");
  prepared.resize(std::strlen(prepared.c_str()));
  if (traceIt) RAS1_PRINTF("SET MANAGER command line is :[%s]", prepared.c_str());
  parse_PrepareSpace(prepared.data(), "ACTIONACCOUNT");
  prepared.resize(std::strlen(prepared.c_str()));
  if (traceIt) RAS1_PRINTF("SET MANAGER command line is :[%s]", prepared.c_str());
  return prepared;
}

}  // namespace

void find_grp(GOZCISetGroup& out, const char* name, int& found) {
  found = 0;
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr) {
    out = GOZCISetGroup();
    return;
  }
  if (GOZCISetGroup* g = c->FindGroup(name)) {
    out = *g;
    found = 1;
  } else {
    out = c->DefaultGroup();
  }
}

void find_mgr(GOZCISetManager& out, const char* name, int& found) {
  found = 0;
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr) {
    out = GOZCISetManager(GOZCISetGroup());
    return;
  }
  if (GOZCISetManager* m = c->FindManager(name)) {
    out = *m;
    found = 1;
  } else {
    out = GOZCISetManager(c->DefaultGroup());
  }
}

int validate_name(const char* name) {
  if (name == nullptr) return 0;
  if (std::strchr(name, '*') != nullptr && std::strlen(name) > 1) return 1;
  if (pGOZBaseContainer && pGOZBaseContainer->FindManager(name)) return 2;
  return 0;
}

void parse_group(const char* statement, int likePass, const char* likeName) {
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr || statement == nullptr) return;
  const Texts& t = kGroupTexts;
  const std::string untouched(statement);

  GOZCISetGroup record;
  if (likePass) {
    int found = 0;
    find_grp(record, likeName, found);
    if (!found) {
      ConfigLogMessage(31, likeName ? likeName : "");
      return;
    }
  } else {
    record = c->DefaultGroup();
  }

  const std::string prepared = prepareStatement(statement, false);
  StatementTokens tokens(prepared.c_str());
  skipStatementWords(tokens, true);
  bool makeDefault = false;
  std::string word, keyword, value;
  while (tokens.next(" ", word)) {
    if (parse_token(word.c_str(), keyword, value) != 0) {
      reportUnknownWord(t, word);
      continue;
    }
    Opt opt;
    if (!lookup(kGroupOptions, keyword, opt)) {
      reportUnknownKeyword(t, keyword);
      continue;
    }
    switch (opt) {
      case Opt::Name: {
        if (value.empty()) {
          ConfigLogMessage(29, "", "No group name was specified");
          return;
        }
        if (value.size() > kNameMax) {
          ConfigLogMessage(29, value.c_str(), " for NAME. NAME must have 1 to 48 characters");
          return;
        }
        if (optionMayBeCut(word, tokens)) {
          ConfigLogMessage(29, value.c_str(), kCutName);
          return;
        }
        int found = 0;
        GOZCISetGroup existing;
        find_grp(existing, value.c_str(), found);
        if (found)
          record = existing;
        else
          copyField(record.szName, sizeof record.szName, value);
        break;
      }
      case Opt::Default:
        if (valueIs(value, "YES")) {
          record.iDefault = 1;
          makeDefault = true;
        } else if (valueIs(value, "NO")) {
          record.iDefault = 0;
          makeDefault = false;
        } else {
          ConfigLogMessage(29, value.c_str(), " for DEFAULT. Specify YES|NO");
        }
        break;
      case Opt::Unsupported:
        ConfigLogMessage(30, keyword.c_str());
        break;
      case Opt::Like:
        if (optionMayBeCut(word, tokens)) {
          ConfigLogMessage(29, value.c_str(), kCutName);
          return;
        }
        if (!likePass) {
          parse_group(untouched.c_str(), 1, value.c_str());
          return;
        }
        break;
      default:
        applySetting(opt, word, value, tokens, record.settings, t);
        break;
    }
  }

  // Look-ups by name find the earlier record, and managers start from the
  // default group: a second statement for a name reaches nothing unless it
  // makes the group the default. Said, so that a setting meant to restrict
  // (MSGACCESS, ACTIONAUTHUSERS) is not believed in force. A statement
  // without NAME keeps the name of the group it started from (DEFAULT, or
  // the LIKE group's), so it is such a second statement too.
  if (c->FindGroup(record.szName) != nullptr && !makeDefault)
    ConfigLogMessage(29, record.szName, "The group is defined before; only DEFAULT(YES) would apply this statement");
  if (makeDefault) c->SetDefaultGroup(record);
  if (c->AddGroup(record) == nullptr) ConfigLogMessage(3, "GOZCISetGroup");
}

void parse_manager(const char* statement, int likePass, const char* likeName) {
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr || statement == nullptr) return;
  const Texts& t = kManagerTexts;
  const std::string untouched(statement);

  GOZCISetManager record(c->DefaultGroup());
  if (likePass) {
    int found = 0;
    find_mgr(record, likeName, found);
    if (!found) {
      ConfigLogMessage(34, likeName ? likeName : "");
      return;
    }
  }

  const std::string prepared =
      prepareStatement(statement, (RAS1_FLAGS() & RAS1_DETAIL) != 0);
  int status = 0;
  bool groupSeen = false;
  bool restart = true;
  while (restart) {
    restart = false;
    StatementTokens tokens(prepared.c_str());
    skipStatementWords(tokens, true);
    std::string word, keyword, value;
    while (!restart && tokens.next(" ", word)) {
      if (parse_token(word.c_str(), keyword, value) != 0) {
        reportUnknownWord(t, word);
        continue;
      }
      Opt opt;
      if (!lookup(kManagerOptions, keyword, opt)) {
        reportUnknownKeyword(t, keyword);
        continue;
      }
      switch (opt) {
        case Opt::Name:
          if (optionMayBeCut(word, tokens)) {
            // Added without it, the record would stand for the default
            // queue manager, or for another one.
            ConfigLogMessage(32, value.c_str(), kCutName);
            return;
          }
          if (value.size() > kNameMax) {
            // No queue manager has such a name. Added without a name, the
            // record would stand for the default queue manager.
            ConfigLogMessage(32, value.c_str(), " for NAME. NAME must have 1 to 48 characters");
            return;
          }
          if (validate_name(value.c_str()) == 1) {
            ConfigLogMessage(35);
          } else {
            copyField(record.szName, sizeof record.szName, value);
          }
          break;
        case Opt::Remote:
          if (!yesNo(value, record.iRemote))
            ConfigLogMessage(32, value.c_str(), "for REMOTE. Specify YES|NO");
          break;
        case Opt::Active:
          if (!yesNo(value, record.iActive))
            ConfigLogMessage(32, value.c_str(), "for ACTIVE. Specify YES|NO");
          break;
        case Opt::Group:
          if (!groupSeen && optionMayBeCut(word, tokens)) {
            ConfigLogMessage(32, value.c_str(), kCutName);
          } else if (!groupSeen) {
            groupSeen = true;
            if (GOZCISetGroup* g = c->FindGroup(value.c_str())) {
              // Every option, also those before GROUP, goes on top of the
              // group's values: read the statement again.
              record = GOZCISetManager(*g);
              restart = true;
            } else {
              // A group defined further down the file, or misspelt: the
              // manager runs with the default group's values, which may
              // allow what the named group was meant to forbid (COMMAND,
              // MSGACCESS). Said, so that they are not believed in force.
              ConfigLogMessage(32, value.c_str(),
                               "GROUP names no group defined before it; the default group's values are used");
            }
          }
          break;
        case Opt::Status:
          if (valueIs(value, "ADD"))
            status = 1;
          else if (valueIs(value, "DELETE"))
            status = 2;
          else if (valueIs(value, "RESET"))
            status = 3;
          else
            ConfigLogMessage(32, value.c_str(), " for STATUS. Specify ADD|DELETE|RESET");
          record.iStatusCode = status;
          break;
        case Opt::Unsupported:
          ConfigLogMessage(33, keyword.c_str());
          break;
        case Opt::Like:
          if (optionMayBeCut(word, tokens)) {
            ConfigLogMessage(32, value.c_str(), kCutName);
            return;
          }
          if (!likePass) {
            parse_manager(untouched.c_str(), 1, value.c_str());
            return;
          }
          break;
        case Opt::Nickname:
          if (optionMayBeCut(word, tokens))
            ConfigLogMessage(32, value.c_str(), kCutName);
          else if (value.size() > kNameMax)
            ConfigLogMessage(32, value.c_str(), " for NICKNAME. NICKNAME must have 1 to 48 characters");
          else
            copyField(record.szNickname, sizeof record.szNickname, value);
          break;
        default:
          applySetting(opt, word, value, tokens, record.settings, t);
          break;
      }
    }
  }

  // A statement that changes nothing says so: a setting meant to restrict
  // (MSGACCESS, ACTIONAUTHUSERS, COMMAND) must not be believed in force.
  if (status == 2 || status == 3) {
    ConfigLogMessage(33, status == 2 ? "STATUS(DELETE)" : "STATUS(RESET)");
    return;
  }
  int found = 0;
  GOZCISetManager existing(c->DefaultGroup());
  find_mgr(existing, record.szName, found);
  if (found) {
    if (status == 1)
      ConfigLogMessage(36, record.szName);
    else
      ConfigLogMessage(32, record.szName, "The manager is defined before; SET MANAGER ignored");
    return;
  }
  if (c->AddManager(record) == nullptr) ConfigLogMessage(3, "GOZCISetManager");
}
