// The escape command: command texts in the queue manager's command language
// acting on the stand-in's real state. Only what a monitoring user sends is
// understood: display, define, alter, delete and clear of local queues,
// start and stop of channels and listeners, ping.
#include "zbm/escape.h"

#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/errlog.h"
#include "zbm/qmevents.h"

namespace zbm::detail {
namespace {

constexpr int32_t kEscapeType = 1017;
constexpr int32_t kEscapeText = 3014;
constexpr int32_t kChannelName = 3501;
constexpr int32_t kChannelStatus = 1527;
constexpr int32_t kChannelStopped = 6;
constexpr int32_t kChannelType = 1511;

// Receiving ends (receiver, server-connection, cluster receiver) and client
// connections run only when their partner starts them: a start lets them be
// started, it does not make them run.
bool StartedByPartner(int32_t channelType) {
  return channelType == 3 || channelType == 6 || channelType == 7 || channelType == 8;
}

std::string Upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Words outside parentheses and KEYWORD(value) pairs. The command language
// folds what is not quoted to upper case, names in parentheses too: only a
// value in quotes keeps its blanks and case ('' stands for one quote), so
// "qlocal(app.in)" and "QLOCAL(APP.IN)" name the same queue and
// "QLOCAL('app.in')" another one.
struct CommandText {
  std::vector<std::string> words;
  std::map<std::string, std::string> values;
  bool malformed = false;
  std::string repeated;  // the first keyword given twice; empty when none is
};

CommandText Parse(const std::string& text) {
  CommandText c;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '(') ++i;
    const std::string word = Upper(text.substr(start, i - start));
    // Blanks between a keyword and its parenthesis are allowed.
    std::size_t j = i;
    while (j < n && text[j] == ' ') ++j;
    if (j < n && text[j] == '(' && !word.empty()) {
      std::string value;
      std::size_t k = j + 1;
      while (k < n && text[k] == ' ') ++k;
      if (k < n && text[k] == '\'') {
        for (++k; k < n; ++k) {
          if (text[k] == '\'') {
            if (k + 1 < n && text[k + 1] == '\'') {
              value += '\'';
              ++k;
              continue;
            }
            break;
          }
          value += text[k];
        }
        if (k >= n) c.malformed = true;
        ++k;
        while (k < n && text[k] == ' ') ++k;
      } else {
        while (k < n && text[k] != ')') value += text[k++];
        value = Upper(TrimRight(value));
      }
      if (k >= n || text[k] != ')') c.malformed = true;
      c.values[word] = value;
      if (c.repeated.empty() && std::find(c.words.begin(), c.words.end(), word) != c.words.end()) c.repeated = word;
      c.words.push_back(word);
      i = k < n ? k + 1 : n;
    } else if (!word.empty()) {
      if (c.repeated.empty() && std::find(c.words.begin(), c.words.end(), word) != c.words.end()) c.repeated = word;
      c.words.push_back(word);
    } else if (i < n) {
      c.malformed = true;  // a parenthesis without its keyword
      ++i;
    }
  }
  return c;
}

pcf::Message Reply(const pcf::Message& cmd, const std::string& text, int32_t reason = 0) {
  pcf::Message r;
  r.header.type = pcf::kResponse;
  r.header.command = cmd.header.command;
  if (reason != 0) {
    r.header.compCode = ZBCC_FAILED;
    r.header.reason = reason;
  }
  r.params = {pcf::Param::Int(kEscapeType, 1), pcf::Param::Str(kEscapeText, text)};
  return r;
}

using Replies = std::vector<pcf::Message>;

Replies NotSupported(const pcf::Message& cmd, const std::string& keyword) {
  return {Reply(cmd, "Keyword " + keyword + " is not supported.", kRcCommandFailed)};
}

Replies NotAuthorized(const pcf::Message& cmd, const std::string& actor, const std::string& n) {
  return {Reply(cmd, "User " + actor + " is not authorized to change " + n + ".", ZBRC_NOT_AUTHORIZED)};
}

const char* QueueTypeWord(int32_t t) {
  switch (t) {
    case ZBQT_LOCAL:
      return "QLOCAL";
    case ZBQT_MODEL:
      return "QMODEL";
    case ZBQT_ALIAS:
      return "QALIAS";
    case ZBQT_REMOTE:
      return "QREMOTE";
    default:
      return "QUEUE";
  }
}

bool IsQueueKeyword(const std::string& w) { return w == "QUEUE" || w == "Q" || w == "QLOCAL" || w == "QL"; }
bool IsLocalKeyword(const std::string& w) { return w == "QLOCAL" || w == "QL"; }

// The first keyword after the object's own that the command does not take:
// a valued keyword outside `valued`, or a bare word outside `bare`; empty
// when every one is taken. What is not understood is refused, never passed
// over: "STOP CHANNEL(X) QMNAME(QM2)" or "DEFINE QLOCAL(N) LIKE(O)" run
// without the keyword would do another thing than was asked and say done.
std::string NotTaken(const CommandText& c, std::initializer_list<const char*> valued,
                     std::initializer_list<const char*> bare) {
  const auto in = [](std::initializer_list<const char*> list, const std::string& w) {
    return std::any_of(list.begin(), list.end(), [&](const char* k) { return w == k; });
  };
  for (std::size_t i = 2; i < c.words.size(); ++i) {
    const std::string& w = c.words[i];
    if (!(c.values.count(w) ? in(valued, w) : in(bare, w))) return w;
  }
  return {};
}

// Attribute changes of DEFINE and ALTER; an error text when a value is bad.
std::string QueueChanges(const CommandText& c, const std::string& self, AttrMap& changes) {
  for (const auto& [k, v] : c.values) {
    if (k == self) continue;
    if (k == "MAXDEPTH" || k == "MAXMSGL") {
      // A queue holds at most 999999999 messages of at most 100 MB each.
      const long most = k == "MAXDEPTH" ? 999999999L : 104857600L;
      char* end = nullptr;
      const long d = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || d < 0 || d > most) return "Value " + v + " of " + k + " is not valid.";
      changes[k == "MAXDEPTH" ? ZBIA_MAX_Q_DEPTH : ZBIA_MAX_MSG_LENGTH] = int32_t(d);
    } else if (k == "PUT" || k == "GET") {
      const std::string u = Upper(v);
      if (u != "ENABLED" && u != "DISABLED") return "Value " + v + " of " + k + " is not valid.";
      changes[k == "PUT" ? ZBIA_INHIBIT_PUT : ZBIA_INHIBIT_GET] = int32_t(u == "DISABLED" ? 1 : 0);
    } else if (k == "DESCR") {
      if (v.size() > 64) return "Value of DESCR is longer than 64 characters.";
      changes[ZBCA_Q_DESC] = v;
    } else {
      return "Keyword " + k + " is not supported.";
    }
  }
  return {};
}

Replies Display(QueueManager& qm, const pcf::Message& cmd, const CommandText& c) {
  const auto& w = c.words;
  std::lock_guard lk(qm.mu);
  if (w[1] == "QMGR") {
    std::ostringstream os;
    os << "QMNAME(" << qm.name << ") CCSID(" << qm.Ccsid() << ") CMDLEVEL(" << qm.qmgrObject->Int(ZBIA_COMMAND_LEVEL, 0)
       << ") PLATFORM(" << qm.qmgrObject->Int(ZBIA_PLATFORM, 0) << ") DEADQ("
       << qm.qmgrObject->Str(ZBCA_DEAD_LETTER_Q_NAME) << ")";
    return {Reply(cmd, os.str())};
  }
  const std::string generic = c.values.count(w[1]) ? c.values.at(w[1]) : std::string();
  Replies out;
  if (IsQueueKeyword(w[1])) {
    const bool localOnly = IsLocalKeyword(w[1]);
    for (auto& [n, o] : qm.objects[ObjectKind::Queue]) {
      if (!Matches(generic, n) || (localOnly && o->QueueType() != ZBQT_LOCAL)) continue;
      std::ostringstream os;
      os << "QUEUE(" << n << ") TYPE(" << QueueTypeWord(o->QueueType()) << ")";
      if (o->QueueType() == ZBQT_LOCAL)
        os << " CURDEPTH(" << qm.Depth(*o) << ") MAXDEPTH(" << o->Int(ZBIA_MAX_Q_DEPTH, 5000) << ")";
      out.push_back(Reply(cmd, os.str()));
    }
  } else if (w[1] == "CHANNEL" || w[1] == "LISTENER") {
    const ObjectKind kind = w[1] == "CHANNEL" ? ObjectKind::Channel : ObjectKind::Listener;
    for (auto& [n, o] : qm.objects[kind]) {
      if (!Matches(generic, n)) continue;
      std::ostringstream os;
      os << w[1] << "(" << n << ")";
      if (kind == ObjectKind::Listener)
        os << " STATUS(" << (qm.listeners.count(n) ? "RUNNING" : "STOPPED")
           << ")";
      out.push_back(Reply(cmd, os.str()));
    }
  } else {
    return {Reply(cmd, "Command not recognized: " + Upper(w[0] + " " + w[1]), kRcCommandFailed)};
  }
  if (out.empty()) out.push_back(Reply(cmd, "Object " + generic + " not found.", ZBRC_UNKNOWN_OBJECT_NAME));
  return out;
}

// A name a queue manager can give an object: 1 to 48 of the characters
// A-Z, a-z, 0-9, '.', '/', '_' and '%'. A generic "APP.*", a blank or a
// control character would make an object no other command can name
// without meaning others too, or that no open can reach.
bool ValidObjectName(const std::string& n) {
  if (n.empty() || n.size() > 48) return false;
  return std::all_of(n.begin(), n.end(), [](char ch) {
    const unsigned char u = static_cast<unsigned char>(ch);
    return (u < 0x80 && std::isalnum(u)) || ch == '.' || ch == '/' || ch == '_' || ch == '%';
  });
}

Replies Define(QueueManager& qm, const pcf::Message& cmd, const CommandText& c, const std::string& actor) {
  const std::string kw = c.words[1];
  const std::string n = c.values.at(kw);
  if (!ValidObjectName(n)) return {Reply(cmd, "Name " + n + " is not valid.", kRcCommandFailed)};
  AttrMap changes;
  if (std::string err = QueueChanges(c, kw, changes); !err.empty()) return {Reply(cmd, err, kRcCommandFailed)};
  const bool replace = std::find(c.words.begin(), c.words.end(), "REPLACE") != c.words.end();
  {
    std::lock_guard lk(qm.mu);
    if (!MayChange(qm, actor, n)) return NotAuthorized(cmd, actor, n);
    if (auto q = qm.Queue(n)) {
      if (!replace) return {Reply(cmd, "Object " + n + " already exists.", ZBRC_OBJECT_ALREADY_EXISTS)};
      if (q->QueueType() != ZBQT_LOCAL)
        return {Reply(cmd, "Object " + n + " is not a local queue.", ZBRC_OBJECT_TYPE_ERROR)};
    }
  }
  const int32_t maxDepth = changes.count(ZBIA_MAX_Q_DEPTH) ? std::get<int32_t>(changes[ZBIA_MAX_Q_DEPTH]) : 5000;
  // The definition itself goes through the control path, which takes the
  // queue manager's lock on its own.
  const int32_t rc = DefineLocalQueue(qm.name, n, maxDepth, changes);
  if (rc != 0 && !(replace && rc == ZBRC_OBJECT_ALREADY_EXISTS))
    return {Reply(cmd, "Object " + n + " was not defined.", rc)};
  if (replace) DefineObject(qm.name, ObjectKind::Queue, n, changes, true);
  return {Reply(cmd, "Queue " + n + " defined.")};
}

// A queue is in use while any handle is open on it, whatever it was opened
// for, or while a unit of work holds one of its messages (put or got and not
// yet committed): clearing or deleting it then would pull messages from
// under an application or a pending commit.
bool InUse(const QueueManager& qm, const Object& q) {
  if (q.heldByGets > 0) return true;
  for (const auto& [key, m] : q.messages)
    if (m->putUow != 0) return true;
  return HasOpenHandles(qm, q);
}

// The local queue a clear, alter or delete names; a failure reply when there
// is none, the name is another kind of queue or `actor` may not change it.
std::shared_ptr<Object> LocalQueue(QueueManager& qm, const pcf::Message& cmd, const std::string& n,
                                   const std::string& actor, Replies& fail) {
  auto q = qm.Queue(n);
  if (!q) fail = {Reply(cmd, "Object " + n + " not found.", ZBRC_UNKNOWN_OBJECT_NAME)};
  else if (q->QueueType() != ZBQT_LOCAL)
    fail = {Reply(cmd, "Object " + n + " is not a local queue.", ZBRC_OBJECT_TYPE_ERROR)};
  else if (!MayChange(qm, actor, n))
    fail = NotAuthorized(cmd, actor, n);
  return fail.empty() ? q : nullptr;
}

Replies Alter(QueueManager& qm, const pcf::Message& cmd, const CommandText& c, const std::string& actor) {
  const std::string kw = c.words[1];
  const std::string n = c.values.at(kw);
  AttrMap changes;
  if (std::string err = QueueChanges(c, kw, changes); !err.empty()) return {Reply(cmd, err, kRcCommandFailed)};
  std::lock_guard lk(qm.mu);
  Replies fail;
  auto q = LocalQueue(qm, cmd, n, actor, fail);
  if (!q) return fail;
  const AttrMap before = q->attrs;
  for (auto& [k, v] : changes) q->attrs[k] = v;
  DefinitionChanged(qm, *q, before);
  qm.cv.notify_all();
  return {Reply(cmd, "Queue " + n + " changed.")};
}

Replies Clear(QueueManager& qm, const pcf::Message& cmd, const CommandText& c, const std::string& actor) {
  const std::string n = c.values.at(c.words[1]);
  std::lock_guard lk(qm.mu);
  Replies fail;
  auto q = LocalQueue(qm, cmd, n, actor, fail);
  if (!q) return fail;
  if (InUse(qm, *q)) return {Reply(cmd, "Queue " + n + " is in use and was not cleared.", ZBRC_OBJECT_IN_USE)};
  q->Clear();
  return {Reply(cmd, "Queue " + n + " cleared.")};
}

Replies Delete(QueueManager& qm, const pcf::Message& cmd, const CommandText& c, const std::string& actor) {
  const std::string n = c.values.at(c.words[1]);
  const bool purge = std::find(c.words.begin(), c.words.end(), "PURGE") != c.words.end();
  std::lock_guard lk(qm.mu);
  Replies fail;
  auto q = LocalQueue(qm, cmd, n, actor, fail);
  if (!q) return fail;
  if (InUse(qm, *q)) return {Reply(cmd, "Queue " + n + " is in use and was not deleted.", ZBRC_OBJECT_IN_USE)};
  if (!q->messages.empty() && !purge)
    return {Reply(cmd, "Queue " + n + " is not empty and was not deleted.", ZBRC_Q_NOT_EMPTY)};
  RaiseConfigDelete(qm, *q);
  qm.DeleteQueue(q);
  return {Reply(cmd, "Queue " + n + " deleted.")};
}

Replies StartStop(QueueManager& qm, const pcf::Message& cmd, const CommandText& c, const std::string& actor) {
  const bool start = c.words[0] == "START";
  const std::string n = c.values.at(c.words[1]);
  std::lock_guard lk(qm.mu);
  if (c.words[1] == "LISTENER") {
    auto l = qm.Find(ObjectKind::Listener, n);
    if (!l) return {Reply(cmd, "Listener " + n + " not found.", ZBRC_UNKNOWN_OBJECT_NAME)};
    if (!MayChange(qm, actor, n)) return NotAuthorized(cmd, actor, n);
    const bool running = qm.listeners.count(n) != 0;
    if (start == running)
      return {Reply(cmd, "Listener " + n + (start ? " is already running." : " is not running."), kRcCommandFailed)};
    if (start) {
      if (RunListener(qm, *l) != 0)
        return {Reply(cmd, "Listener " + n + " cannot listen: its port is in use.", kRcCommandFailed)};
    } else {
      qm.listeners.erase(n);
    }
    return {Reply(cmd, "Listener " + n + (start ? " started." : " stopped."))};
  }
  auto def = qm.Find(ObjectKind::Channel, n);
  if (!def) return {Reply(cmd, "Channel " + n + " not found.", ZBRC_UNKNOWN_OBJECT_NAME)};
  if (!MayChange(qm, actor, n)) return NotAuthorized(cmd, actor, n);
  // A start restarts stopped instances and a stop ends active ones; an
  // instance already in the asked state is left alone, so no event tells of
  // a start or stop that did not happen.
  bool acted = false, active = false;
  for (auto it = qm.channelStatus.begin(); it != qm.channelStatus.end();) {
    AttrMap& inst = *it;
    auto nameIt = inst.find(kChannelName);
    const std::string* name = nameIt == inst.end() ? nullptr : std::get_if<std::string>(&nameIt->second);
    if (name == nullptr || *name != n) {
      ++it;
      continue;
    }
    auto statusIt = inst.find(kChannelStatus);
    const int32_t* status = statusIt == inst.end() ? nullptr : std::get_if<int32_t>(&statusIt->second);
    const bool stopped = status != nullptr && *status == kChannelStopped;
    active = active || !stopped;
    if (start == !stopped) {
      ++it;
      continue;
    }
    acted = true;
    if (!start) {
      inst[kChannelStatus] = kChannelStopped;
      RaiseChannelStoppedByUser(qm, inst);
      NoteChannelEnded(qm.name, n);
      ++it;
    } else if (StartedByPartner(def->Int(kChannelType, 0))) {
      AcctChannelEnded(qm, inst);  // what it moved before it stopped still goes into statistics
      it = qm.channelStatus.erase(it);  // inactive again, free for its partner to start
    } else {
      StartChannelInstance(inst);
      RaiseChannelStarted(qm, inst);
      ++it;
    }
  }
  if (!start && !acted) return {Reply(cmd, "Channel " + n + " is not active.", kRcCommandFailed)};
  // Clients talking over the stopped instances lose their conversations;
  // done after the walk above, since ending one may change the status list.
  if (!start) EndConversationsOfStopped(qm, n);
  if (start && !acted && active) return {Reply(cmd, "Channel " + n + " is already running.", kRcCommandFailed)};
  if (start && !acted && !StartedByPartner(def->Int(kChannelType, 0))) {
    AttrMap inst{{kChannelName, n}};
    StartChannelInstance(inst);
    qm.channelStatus.push_back(std::move(inst));
    RaiseChannelStarted(qm, qm.channelStatus.back());
  }
  return {Reply(cmd, "Channel " + n + (start ? " started." : " stopped."))};
}

}  // namespace

Replies RunEscape(QueueManager& qm, const pcf::Message& cmd, const std::string& actor) {
  std::string text;
  bool found = false;
  for (const auto& p : cmd.params)
    if (p.id == kEscapeText && (p.type == pcf::kString || p.type == pcf::kByteString)) {
      text = TrimRight(p.text);
      found = true;
    }
  if (!found) {
    pcf::Message r;
    r.header.type = pcf::kResponse;
    r.header.command = cmd.header.command;
    r.header.compCode = ZBCC_FAILED;
    r.header.reason = kRcCommandFailed;
    return {r};
  }
  const CommandText c = Parse(text);
  const auto& w = c.words;
  const auto unknown = [&] { return Replies{Reply(cmd, "Command not recognized: " + text, kRcCommandFailed)}; };
  if (c.malformed || w.size() < 2 || c.values.count(w[0]) != 0) return unknown();
  // A keyword given twice names two things: which one the command would act
  // on is a guess ("ALTER QLOCAL(A) QLOCAL(B)").
  if (!c.repeated.empty())
    return {Reply(cmd, "Keyword " + c.repeated + " is given more than once.", kRcCommandFailed)};
  // So does a keyword given with its opposite: "DELETE QLOCAL(A) NOPURGE
  // PURGE" must not throw away the messages NOPURGE asked to keep.
  for (const auto& [yes, no] : {std::pair<const char*, const char*>{"PURGE", "NOPURGE"}, {"REPLACE", "NOREPLACE"}})
    if (std::find(w.begin(), w.end(), yes) != w.end() && std::find(w.begin(), w.end(), no) != w.end())
      return {Reply(cmd, std::string("Keywords ") + yes + " and " + no + " exclude each other.", kRcCommandFailed)};
  const std::string verb = w[0];
  const bool named = c.values.count(w[1]) != 0;
  // The commands take only the keywords they carry out.
  const auto acting = [&](std::initializer_list<const char*> valued, std::initializer_list<const char*> bare,
                          auto run) -> Replies {
    if (const std::string k = NotTaken(c, valued, bare); !k.empty()) return NotSupported(cmd, k);
    return run();
  };
  // This queue manager answers for itself only: "PING QMGR(QM2)" or
  // "DISPLAY QMGR(QM2)" answered from here would tell of QM2 what is true of
  // this one.
  if (w[1] == "QMGR" && named && (verb == "PING" || verb == "DISPLAY" || verb == "DIS"))
    return {Reply(cmd, "Keyword QMGR takes no value.", kRcCommandFailed)};
  if (verb == "PING" && w[1] == "QMGR")
    return acting({}, {}, [&] { return Replies{Reply(cmd, "Ping queue manager command complete.")}; });
  if (verb == "DISPLAY" || verb == "DIS") {
    if (w[1] != "QMGR" && !named) return unknown();
    // What a display shows and ALL are taken; a selection it does not make
    // (WHERE, TYPE, CMDSCOPE, ...) is refused, never answered with every
    // object as if each had been selected.
    if (w[1] == "QMGR")
      return acting({}, {"ALL", "QMNAME", "CCSID", "CMDLEVEL", "PLATFORM", "DEADQ"},
                    [&] { return Display(qm, cmd, c); });
    if (w[1] == "LISTENER") return acting({}, {"ALL", "STATUS"}, [&] { return Display(qm, cmd, c); });
    if (w[1] == "CHANNEL") return acting({}, {"ALL"}, [&] { return Display(qm, cmd, c); });
    return acting({}, {"ALL", "TYPE", "CURDEPTH", "MAXDEPTH"}, [&] { return Display(qm, cmd, c); });
  }
  const auto queueAttrs = {"MAXDEPTH", "MAXMSGL", "PUT", "GET", "DESCR"};
  if ((verb == "DEFINE" || verb == "DEF") && IsLocalKeyword(w[1]) && named)
    return acting(queueAttrs, {"REPLACE", "NOREPLACE"}, [&] { return Define(qm, cmd, c, actor); });
  if (verb == "ALTER" && IsLocalKeyword(w[1]) && named)
    return acting(queueAttrs, {}, [&] { return Alter(qm, cmd, c, actor); });
  if (verb == "CLEAR" && IsLocalKeyword(w[1]) && named)
    return acting({}, {}, [&] { return Clear(qm, cmd, c, actor); });
  if ((verb == "DELETE" || verb == "DEL") && IsLocalKeyword(w[1]) && named)
    return acting({}, {"PURGE", "NOPURGE"}, [&] { return Delete(qm, cmd, c, actor); });
  if ((verb == "START" || verb == "STOP") && (w[1] == "CHANNEL" || w[1] == "LISTENER") && named)
    return acting({}, {}, [&] { return StartStop(qm, cmd, c, actor); });
  return unknown();
}

}  // namespace zbm::detail
