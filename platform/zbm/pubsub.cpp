// Publish/subscribe state of a queue manager and the commands that inquire
// it: Inquire Topic (174), Inquire Subscription (176), Inquire Subscription
// Status (182), Inquire Topic Status (183) and Inquire Pub/Sub Status (185).
#include "zbm/pubsub.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <deque>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/internal.h"

namespace zbm::detail {

struct Subscription {
  std::string name;
  std::string id;           // 24 bytes
  std::string topicObject;
  std::string topicString;  // full: the object's string and the subscription's own
  std::string destination, destinationQmgr, selector, userData, user;
  bool durable = true;
  int32_t type = 1;         // 1 API, 2 administrative
  int32_t expiry = -1;
  ZBHCONN active = 0;       // connection it is open on, 0 = none
  // Counted as a queue manager counts: a 32-bit field that reads negative
  // past 2^31 and starts again from 0 past 2^32.
  uint32_t messages = 0;    // publications delivered
  std::string createdDate, createdTime, resumeDate, resumeTime, lastDate, lastTime;
};

struct Publisher {
  uint32_t count = 0;  // as a subscription's messages
  std::string lastDate, lastTime;
};

struct PubSub {
  std::map<std::string, Subscription> subscriptions;           // by name
  std::map<std::string, std::map<ZBHCONN, Publisher>> publishers;  // topic string -> connection
  // Topic strings published or subscribed on, with when each was last used:
  // a node made only by publications or subscriptions stays while a
  // publisher is connected or a subscription holds it, and afterwards only
  // for the queue manager's topic-tree lifetime.
  std::map<std::string, Clock::time_point> lastUsed;
  uint64_t nextId = 1;
};

PubSub& PubSubOf(QueueManager& qm) {
  if (!qm.pubsub) qm.pubsub = std::make_shared<PubSub>();
  return *qm.pubsub;
}

namespace {

// Removes a subscription; the node it made then ages like a published one
// rather than vanishing at once.
std::map<std::string, Subscription>::iterator DropSubscription(PubSub& ps,
                                                               std::map<std::string, Subscription>::iterator it) {
  ps.lastUsed[it->second.topicString] = Clock::now();
  return ps.subscriptions.erase(it);
}

}  // namespace

void PubSubConnectionEnded(QueueManager& qm, ZBHCONN hconn) {
  if (!qm.pubsub) return;
  auto& subs = qm.pubsub->subscriptions;
  for (auto it = subs.begin(); it != subs.end();) {
    if (it->second.active == hconn) {
      if (!it->second.durable) {
        it = DropSubscription(*qm.pubsub, it);
        continue;
      }
      it->second.active = 0;
    }
    ++it;
  }
  for (auto& [topic, pubs] : qm.pubsub->publishers) pubs.erase(hconn);
}

std::vector<OpenSubscription> SubscriptionsOpenOn(const QueueManager& qm, ZBHCONN hconn) {
  std::vector<OpenSubscription> open;
  if (!qm.pubsub || hconn == 0) return open;
  for (const auto& [name, s] : qm.pubsub->subscriptions)
    if (s.active == hconn)
      open.push_back({s.topicObject, s.topicString, s.id, s.name, s.destination, s.destinationQmgr});
  return open;
}

namespace {

using pcf::Param;

constexpr int32_t kTopicName = 2092;
constexpr int32_t kTopicString = 2094;
constexpr int32_t kSubName = 3152;
constexpr int32_t kSubId = 7016;
constexpr int32_t kSubType = 1289;
constexpr int32_t kStatusType = 1302;
constexpr int32_t kPubSubType = 1314;
constexpr int32_t kConnectionId = 7006;
constexpr int32_t kTreeLifetime = 183;  // queue manager: seconds an unused topic node is kept
constexpr int32_t kRcTopicError = 2425;
constexpr int32_t kRcSubNameInUse = 2432;
constexpr int32_t kRcNoSubscription = 2428;
constexpr int32_t kRcSelectorError = 2459;
constexpr int32_t kRcPublishDisabled = 2086;
// The longest topic string a queue manager holds, the topic object's part
// included.
constexpr std::size_t kTopicStringLength = 10240;

std::pair<std::string, std::string> Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char d[16], h[16];
  std::strftime(d, sizeof d, "%Y-%m-%d", &tm);
  std::strftime(h, sizeof h, "%H.%M.%S", &tm);
  return {d, h};
}

std::string Join(const std::string& prefix, const std::string& tail) {
  if (prefix.empty()) return tail;
  if (tail.empty()) return prefix;
  return prefix + "/" + tail;
}

// The levels of a topic string, as views into it: the string must outlive
// them. Nothing is copied, so splitting every node of a deep tree costs no
// more than reading its characters.
std::vector<std::string_view> Levels(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = s.find('/', start);
    out.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// True when the pattern's levels ('#' and '+' as wildcards) cover the
// topic's. One pass with a single point to return to: the latest "#" and
// the topic level it was tried at. On a mismatch that "#" takes one more
// level and the levels after it start again; earlier ones never need more.
// So a pattern of many "#" against a deep topic costs at most the product
// of their depths, with no recursion, where trying every split grew
// exponentially.
bool LevelsMatch(const std::vector<std::string_view>& p, const std::vector<std::string_view>& t) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t i = 0, j = 0;
  std::size_t hash = kNone, hashLevel = 0;
  for (;;) {
    if (i < p.size()) {
      if (p[i] == "#") {
        hash = i++;
        hashLevel = j;
        continue;
      }
      if (j < t.size() && (p[i] == "+" || p[i] == t[j])) {
        ++i;
        ++j;
        continue;
      }
    } else if (j == t.size()) {
      return true;
    }
    if (hash == kNone || hashLevel >= t.size()) return false;
    j = ++hashLevel;
    i = hash + 1;
  }
}

// True when a whole level of a topic string (split by Levels) is "#" or "+":
// only such a level is a wildcard; "a+b" or "x#" are ordinary names.
bool HasWildcardLevel(const std::vector<std::string_view>& levels) {
  for (std::string_view level : levels)
    if (level == "#" || level == "+") return true;
  return false;
}

struct Selector {
  std::string property, value;
  bool equal = true;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Letters, '_', '$' and any byte of a multibyte character may begin an
// identifier; digits may follow.
bool IdentifierStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80; }
bool IdentifierPart(unsigned char c) { return IdentifierStart(c) || std::isdigit(c); }

// Words of the selector language, which no property may be named.
bool IsKeyword(const std::string& word) {
  static const char* const kWords[] = {"NULL", "TRUE", "FALSE", "NOT", "AND", "OR",
                                       "BETWEEN", "LIKE", "IN", "IS", "ESCAPE"};
  for (const char* k : kWords)
    if (strcasecmp(k, word.c_str()) == 0) return true;
  return false;
}

// "name = 'value'" or "name <> 'value'", read front to back: an identifier,
// the operator, then one quoted literal in which a doubled quote stands for
// a quote. False when the text is anything else, so that an operator or a
// quote inside the literal is never taken for the selector's own.
bool ParseSelector(const std::string& text, Selector* out) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && IsBlank(text[i])) ++i;
  };
  skipBlanks();
  const std::size_t nameStart = i;
  if (i == n || !IdentifierStart(static_cast<unsigned char>(text[i]))) return false;
  while (i < n && IdentifierPart(static_cast<unsigned char>(text[i]))) ++i;
  std::string name = text.substr(nameStart, i - nameStart);
  if (IsKeyword(name)) return false;
  skipBlanks();
  bool equal;
  if (text.compare(i, 2, "<>") == 0) {
    equal = false;
    i += 2;
  } else if (i < n && text[i] == '=') {
    equal = true;
    ++i;
  } else {
    return false;
  }
  skipBlanks();
  if (i == n || text[i] != '\'') return false;
  ++i;
  std::string value;
  for (;;) {
    if (i == n) return false;  // the literal never ends
    if (text[i] == '\'') {
      if (i + 1 < n && text[i + 1] == '\'') {
        value += '\'';
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    value += text[i++];
  }
  skipBlanks();
  if (i != n) return false;
  out->property = std::move(name);
  out->value = std::move(value);
  out->equal = equal;
  return true;
}

// Whether a publication with these properties is selected. A property the
// publication does not carry compares as unknown, and unknown selects
// nothing, whichever the operator.
bool Selects(const Selector& sel, const std::map<std::string, std::string>& properties) {
  auto prop = properties.find(sel.property);
  if (prop == properties.end()) return false;
  return (prop->second == sel.value) == sel.equal;
}

// Administrative subscriptions belong to the user the queue manager runs as.
std::string AdministrativeUser() {
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res) return std::string(res->pw_name).substr(0, 12);
  return "zbuser";
}

std::shared_ptr<Connection> ConnectionOf(ZBHCONN hconn) {
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  auto it = r.connections.find(hconn);
  if (it == r.connections.end() || it->second->broken) return nullptr;
  return it->second;
}

// The 24-byte id the connection inquiry shows for a connection of this
// queue manager; zeros once it is gone. The caller holds qm.mu.
std::string ConnectionIdBytes(const QueueManager& qm, ZBHCONN hconn) {
  auto it = qm.connections.find(hconn);
  if (it != qm.connections.end())
    if (auto c = it->second.lock()) return std::string(reinterpret_cast<const char*>(c->connId), sizeof c->connId);
  return std::string(24, '\0');
}

std::string NewSubscriptionId(QueueManager& qm, PubSub& ps) {
  std::string id = "ZBMSUB  ";
  std::string name = qm.name.substr(0, 8);
  name.resize(8, ' ');
  id += name;
  uint64_t n = ps.nextId++ ^ (static_cast<uint64_t>(getpid()) << 40);
  for (int i = 7; i >= 0; --i) id += static_cast<char>((n >> (8 * i)) & 0xFF);
  return id;
}

int32_t AddSubscription(QueueManager& qm, const SubscriptionSpec& spec, ZBHCONN hconn, const std::string& user,
                        int32_t type, std::string* idOut) {
  if (spec.name.empty()) return kRcTopicError;
  std::string prefix;
  if (!spec.topicObject.empty()) {
    auto topic = qm.Find(ObjectKind::Topic, spec.topicObject);
    if (!topic) return ZBRC_UNKNOWN_OBJECT_NAME;
    prefix = topic->Str(kTopicString);
  }
  std::string full = Join(prefix, spec.topicString);
  if (full.empty() || full.size() > kTopicStringLength) return kRcTopicError;
  // Publications are delivered only to a local queue, or through an alias to
  // its local base: a destination they could never reach is refused now, not
  // taken and then dead-lettered at every publication.
  if (!ResolvePutTarget(qm, spec.destination)) return ZBRC_UNKNOWN_OBJECT_NAME;
  Selector sel;
  if (!spec.selector.empty() && !ParseSelector(spec.selector, &sel)) return kRcSelectorError;
  PubSub& ps = PubSubOf(qm);
  auto existing = ps.subscriptions.find(spec.name);
  if (existing != ps.subscriptions.end()) {
    // A durable subscription without connection is resumed by its name.
    Subscription& s = existing->second;
    if (s.active != 0 || hconn == 0 || s.topicString != full) return kRcSubNameInUse;
    s.active = hconn;
    std::tie(s.resumeDate, s.resumeTime) = Now();
    if (idOut) *idOut = s.id;
    return 0;
  }
  Subscription s;
  s.name = spec.name;
  s.id = NewSubscriptionId(qm, ps);
  s.topicObject = spec.topicObject;
  s.topicString = full;
  s.destination = spec.destination;
  s.destinationQmgr = spec.destinationQmgr.empty() ? qm.name : spec.destinationQmgr;
  s.selector = spec.selector;
  s.userData = spec.userData;
  s.user = user;
  s.durable = spec.durable;
  s.type = type;
  s.expiry = spec.expiry;
  s.active = hconn;
  std::tie(s.createdDate, s.createdTime) = Now();
  s.resumeDate = s.createdDate;
  s.resumeTime = s.createdTime;
  if (idOut) *idOut = s.id;
  ps.subscriptions.emplace(s.name, std::move(s));
  return 0;
}

// ---- Command replies ----

pcf::Message Reply(const pcf::Message& cmd) {
  pcf::Message r;
  r.header.type = pcf::kResponse;
  r.header.command = cmd.header.command;
  return r;
}

pcf::Message Error(const pcf::Message& cmd, int32_t reason) {
  pcf::Message r = Reply(cmd);
  r.header.compCode = ZBCC_FAILED;
  r.header.reason = reason;
  return r;
}

std::string Fixed(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

std::optional<std::string> TextOf(const pcf::Message& m, int32_t id, int32_t type = pcf::kString) {
  for (const auto& p : m.params)
    if (p.id == id && p.type == type) return type == pcf::kString ? TrimRight(p.text) : p.text;
  return std::nullopt;
}

std::optional<int32_t> IntOf(const pcf::Message& m, int32_t id) {
  for (const auto& p : m.params)
    if (p.id == id && p.type == pcf::kInteger) return p.value;
  return std::nullopt;
}

// Replies built, then filtered.
std::vector<pcf::Message> FilteredReplies(const pcf::Message& cmd, std::vector<std::vector<Param>> rows) {
  std::vector<pcf::Message> out;
  for (auto& row : rows) {
    if (!PassesFilters(cmd, row)) continue;
    pcf::Message r = Reply(cmd);
    r.params = std::move(row);
    out.push_back(std::move(r));
  }
  return out;
}

// Replies built, then filtered; none left is "nothing found".
std::vector<pcf::Message> Finish(const pcf::Message& cmd, std::vector<std::vector<Param>> rows, int32_t noneReason) {
  std::vector<pcf::Message> out = FilteredReplies(cmd, std::move(rows));
  if (out.empty()) out.push_back(Error(cmd, noneReason));
  return out;
}

// Effective topic attribute: the nearest topic object at or above the topic
// string whose value is not "as parent", else the base default.
struct Inherited {
  int32_t id;
  int32_t asParent;
  int32_t base;
};
constexpr Inherited kInherited[] = {
    {6, -2, 0},   {184, 0, 1}, {185, -1, 0}, {175, 0, 1},  {181, 0, 2},
    {182, 0, 2},  {195, 0, 2}, {196, 0, 3},  {219, 0, 1},  {218, 0, 1},
};

// The topic objects of a queue manager by their topic string, objects that
// share a string in name order.
class TopicObjectIndex {
 public:
  struct Entry {
    std::string name;
    std::shared_ptr<Object> object;
  };
  // The nearest topic string at or above a node that has objects, linked to
  // the next one up: a node's chain is its parent's, with its own objects in
  // front when it has any.
  struct Link {
    const std::vector<Entry>* objects;
    const Link* up;
  };

  explicit TopicObjectIndex(QueueManager& qm) {
    for (auto& [name, o] : qm.objects[ObjectKind::Topic]) byString_[o->Str(kTopicString)].push_back({name, o});
    if (const auto* root = Own("")) root_ = &links_.emplace_back(Link{root, nullptr});
  }
  TopicObjectIndex(const TopicObjectIndex&) = delete;
  TopicObjectIndex& operator=(const TopicObjectIndex&) = delete;

  // The chain of one topic string, walked up its own levels: for a single
  // topic, such as a publication's.
  const Link* Chain(std::string_view topic) {
    std::vector<const std::vector<Entry>*> found;
    if (!topic.empty())
      if (const auto* own = Own(topic)) found.push_back(own);
    for (std::size_t slash = topic.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = topic.rfind('/', slash - 1))
      if (const auto* own = Own(topic.substr(0, slash))) found.push_back(own);
    const Link* up = root_;
    for (auto it = found.rbegin(); it != found.rend(); ++it) up = &links_.emplace_back(Link{*it, up});
    return up;
  }

  // The chain of a node of the tree, made from its parent's. Nodes must come
  // parents first, as in a sorted set of topic strings, and stay alive while
  // the index is used. Each node costs one lookup, however deep the tree.
  const Link* NodeChain(const std::string& node) {
    const std::size_t slash = node.rfind('/');
    const Link* up = root_;
    if (slash != std::string::npos && slash > 0) {
      auto parent = chains_.find(std::string_view(node).substr(0, slash));
      up = parent != chains_.end() ? parent->second : Chain(node.substr(0, slash));
    }
    const auto* own = Own(node);
    const Link* link = own != nullptr ? &links_.emplace_back(Link{own, up}) : up;
    chains_[node] = link;
    return link;
  }

 private:
  const std::vector<Entry>* Own(std::string_view topic) const {
    auto it = byString_.find(topic);
    return it != byString_.end() ? &it->second : nullptr;
  }

  std::map<std::string, std::vector<Entry>, std::less<>> byString_;
  std::deque<Link> links_;                                     // owns every link handed out
  const Link* root_ = nullptr;                                 // objects of the root, ""
  std::unordered_map<std::string_view, const Link*> chains_;  // by node, viewing the caller's strings
};

using AboveChain = const TopicObjectIndex::Link*;

// The nearest topic object at or above; its name, or "" when none.
std::string AdministrativeNode(AboveChain above) {
  return above != nullptr && !above->objects->empty() ? above->objects->front().name : std::string();
}

int32_t Effective(AboveChain above, const Inherited& a) {
  for (; above != nullptr; above = above->up) {
    for (const auto& e : *above->objects) {
      auto it = e.object->attrs.find(a.id);
      if (it == e.object->attrs.end()) continue;
      const int32_t* v = std::get_if<int32_t>(&it->second);
      if (v != nullptr && *v != a.asParent) return *v;
    }
  }
  return a.base;
}

std::string EffectiveText(AboveChain above, int32_t id, const char* base) {
  for (; above != nullptr; above = above->up) {
    for (const auto& e : *above->objects) {
      std::string v = e.object->Str(id);
      if (!v.empty()) return v;
    }
  }
  return base;
}

// Every topic string the queue manager knows, with the levels above each.
std::set<std::string> TopicTree(QueueManager& qm) {
  std::set<std::string> nodes;
  auto add = [&nodes](const std::string& s) {
    if (s.empty()) return;
    std::size_t at = 0;
    for (;;) {
      std::size_t slash = s.find('/', at);
      // A topic string that begins with '/' has an empty first level, which
      // is no node of its own.
      if (slash != 0) nodes.emplace_hint(nodes.end(), s, 0, slash);
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
  };
  for (auto& [name, o] : qm.objects[ObjectKind::Topic]) add(o->Str(kTopicString));
  if (qm.pubsub) {
    for (auto& [name, s] : qm.pubsub->subscriptions)
      if (!HasWildcardLevel(Levels(s.topicString))) add(s.topicString);
    const int32_t lifetime = qm.qmgrObject->Int(kTreeLifetime, 1800);  // seconds; 0 keeps nodes for ever
    const auto now = Clock::now();
    auto& used = qm.pubsub->lastUsed;
    for (auto it = used.begin(); it != used.end();) {
      if (HasWildcardLevel(Levels(it->first))) {  // a wildcard subscription's string is no node
        it = used.erase(it);
        continue;
      }
      auto pubs = qm.pubsub->publishers.find(it->first);
      const bool publisher = pubs != qm.pubsub->publishers.end() && !pubs->second.empty();
      if (!publisher && lifetime > 0 && now - it->second >= std::chrono::seconds(lifetime)) {
        if (pubs != qm.pubsub->publishers.end()) qm.pubsub->publishers.erase(pubs);  // nobody left on it
        it = used.erase(it);
        continue;
      }
      add(it->first);
      ++it;
    }
  }
  return nodes;
}

std::vector<pcf::Message> InquireTopic(QueueManager& qm, const pcf::Message& cmd) {
  std::lock_guard lk(qm.mu);
  // The topic name is required: an inquiry without one is refused, not
  // answered with every topic.
  const std::optional<std::string> named = TextOf(cmd, kTopicName);
  if (!named) return {Error(cmd, kRcCommandFailed)};
  const std::string generic = *named;
  std::vector<std::vector<Param>> rows;
  std::vector<std::string> damaged;
  for (auto& [name, o] : qm.objects[ObjectKind::Topic]) {
    if (!Matches(generic.empty() ? "*" : generic, name)) continue;
    if (o->damaged) {
      damaged.push_back(name);
      continue;
    }
    std::vector<Param> row{Param::Str(kTopicName, Fixed(name, 48)), Param::Str(kTopicString, o->Str(kTopicString))};
    AttrMap defaults{{208, int32_t(1)}, {2093, std::string()}, {6, int32_t(-2)}, {185, int32_t(-1)},
                     {175, int32_t(0)}, {184, int32_t(0)},     {181, int32_t(0)}, {182, int32_t(0)},
                     {195, int32_t(0)}, {196, int32_t(0)},     {199, int32_t(1)}, {219, int32_t(0)},
                     {218, int32_t(0)}, {216, int32_t(2)},     {63, int32_t(0)},  {2096, std::string()},
                     {2097, std::string()}, {2029, std::string()}, {2027, std::string()}, {2028, std::string()}};
    for (auto& [id, v] : o->attrs) defaults[id] = v;
    for (auto& [id, v] : defaults) {
      if (id == kTopicName || id == kTopicString) continue;
      if (auto* i = std::get_if<int32_t>(&v)) row.push_back(Param::Int(id, *i));
      else if (auto* s = std::get_if<std::string>(&v))
        row.push_back(Param::Str(id, id == 2093 ? Fixed(*s, 64) : id == 2027 ? Fixed(*s, 10)
                                                                  : id == 2028 ? Fixed(*s, 8) : Fixed(*s, 48)));
    }
    rows.push_back(std::move(row));
  }
  if (damaged.empty()) return Finish(cmd, std::move(rows), ZBRC_UNKNOWN_OBJECT_NAME);
  // A damaged topic answers with its name only, and the set ends failed.
  std::vector<pcf::Message> out = FilteredReplies(cmd, std::move(rows));
  for (const auto& name : damaged) out.push_back(DamagedObjectReply(cmd, kTopicName, name));
  EndFailedSet(cmd, out);
  return out;
}

std::vector<Param> SubscriptionRow(const Subscription& s) {
  return {Param::Str(kSubName, s.name),
          Param::Bytes(kSubId, s.id),
          Param::Str(kTopicString, s.topicString),
          Param::Str(kTopicName, Fixed(s.topicObject, 48)),
          Param::Str(3154, Fixed(s.destination, 48)),
          Param::Str(3153, Fixed(s.destinationQmgr, 48)),
          Param::Bytes(7015, s.id),
          Param::Str(3156, Fixed(s.user, 12)),
          Param::Bytes(7010, std::string(32, '\0')),
          Param::Str(3135, Fixed("", 32)),
          Param::Str(3160, s.selector),
          Param::Str(3159, s.userData),
          Param::Int(1271, 1),
          Param::Int(1273, 2),
          Param::Int(1274, s.durable ? 1 : 2),
          Param::Int(1275, 1),
          Param::Int(1277, 1),
          Param::Int(1280, 2),
          Param::Int(1283, -3),
          Param::Str(2004, s.createdDate),
          Param::Str(2005, s.createdTime),
          Param::Str(2027, s.createdDate),
          Param::Str(2028, s.createdTime),
          Param::Int(kSubType, s.type),
          Param::Int(1288, 2),
          Param::Int(1244, s.expiry),
          Param::Int(1307, 1)};
}

// An inquiry of subscriptions names them by id or by a (generic) name; one
// that carries neither is refused, not answered with every subscription.
bool NamesSubscriptions(const pcf::Message& cmd) {
  return TextOf(cmd, kSubId, pcf::kByteString).has_value() || TextOf(cmd, kSubName).has_value();
}

// Subscriptions named by the command: by id when it carries one, else by a
// generic name.
std::vector<const Subscription*> Chosen(QueueManager& qm, const pcf::Message& cmd) {
  std::vector<const Subscription*> out;
  if (!qm.pubsub) return out;
  auto id = TextOf(cmd, kSubId, pcf::kByteString);
  const std::string generic = TextOf(cmd, kSubName).value_or("");
  for (auto& [name, s] : qm.pubsub->subscriptions) {
    if (id ? s.id != *id : !Matches(generic.empty() ? "*" : generic, name)) continue;
    out.push_back(&s);
  }
  return out;
}

std::vector<pcf::Message> InquireSubscription(QueueManager& qm, const pcf::Message& cmd) {
  std::lock_guard lk(qm.mu);
  if (!NamesSubscriptions(cmd)) return {Error(cmd, kRcCommandFailed)};
  const int32_t type = IntOf(cmd, kSubType).value_or(-1);
  std::vector<std::vector<Param>> rows;
  for (const Subscription* s : Chosen(qm, cmd)) {
    if (type != -1 && type != s->type) continue;
    rows.push_back(SubscriptionRow(*s));
  }
  return Finish(cmd, std::move(rows), kRcNoSubscription);
}

std::vector<Param> SubscriptionStatusRow(const QueueManager& qm, const Subscription& s) {
  return {Param::Str(kSubName, s.name),
          Param::Bytes(kSubId, s.id),
          Param::Str(kTopicString, s.topicString),
          Param::Int(1274, s.durable ? 1 : 2),
          Param::Int(kSubType, s.type),
          Param::Bytes(kConnectionId, s.active != 0 ? ConnectionIdBytes(qm, s.active) : std::string(24, '\0')),
          Param::Str(3156, Fixed(s.user, 12)),
          Param::Str(2098, s.resumeDate),
          Param::Str(2099, s.resumeTime),
          Param::Str(3168, s.lastDate),
          Param::Str(3167, s.lastTime),
          Param::Int(1290, static_cast<int32_t>(s.messages))};
}

std::vector<pcf::Message> InquireSubscriptionStatus(QueueManager& qm, const pcf::Message& cmd) {
  std::lock_guard lk(qm.mu);
  if (!NamesSubscriptions(cmd)) return {Error(cmd, kRcCommandFailed)};
  std::vector<std::vector<Param>> rows;
  for (const Subscription* s : Chosen(qm, cmd)) rows.push_back(SubscriptionStatusRow(qm, *s));
  return Finish(cmd, std::move(rows), kRcNoSubscription);
}

std::vector<pcf::Message> InquireTopicStatus(QueueManager& qm, const pcf::Message& cmd) {
  std::lock_guard lk(qm.mu);
  auto topic = TextOf(cmd, kTopicString);
  if (!topic) return {Error(cmd, kRcTopicError)};
  const int32_t type = IntOf(cmd, kStatusType).value_or(1295);
  std::vector<std::vector<Param>> rows;
  const std::string pattern = topic->empty() ? "#" : *topic;
  // Split once: the pattern is matched against every subscription or node.
  const std::vector<std::string_view> patternLevels = Levels(pattern);
  if (type == 1296) {
    // Subscribers hang at their own topic string, wildcards included: the
    // pattern covers it, or names it as it stands.
    if (qm.pubsub)
      for (auto& [name, s] : qm.pubsub->subscriptions)
        if (s.topicString == pattern || LevelsMatch(patternLevels, Levels(s.topicString)))
          rows.push_back(SubscriptionStatusRow(qm, s));
    return Finish(cmd, std::move(rows), kRcTopicError);
  }
  // Built once for the whole answer: each node then costs a lookup or two,
  // not a pass over every topic object and subscription.
  TopicObjectIndex index(qm);
  std::map<std::string, int32_t> subscribers;
  if (qm.pubsub)
    for (auto& [name, s] : qm.pubsub->subscriptions) ++subscribers[s.topicString];
  const bool anyDepth = std::find(patternLevels.begin(), patternLevels.end(), "#") != patternLevels.end();
  const std::set<std::string> tree = TopicTree(qm);
  for (const std::string& node : tree) {
    // Every node extends the chain, matched or not: its children build on it.
    const AboveChain above = type == 1297 ? nullptr : index.NodeChain(node);
    // Without "#" only nodes as deep as the pattern can match; counting
    // levels is cheaper than splitting them.
    if (!anyDepth && static_cast<std::size_t>(std::count(node.begin(), node.end(), '/')) + 1 != patternLevels.size())
      continue;
    if (!LevelsMatch(patternLevels, Levels(node))) continue;
    if (type == 1297) {
      if (!qm.pubsub) continue;
      auto it = qm.pubsub->publishers.find(node);
      if (it == qm.pubsub->publishers.end()) continue;
      for (auto& [conn, p] : it->second)
        rows.push_back({Param::Str(kTopicString, node), Param::Str(3161, p.lastDate), Param::Str(3162, p.lastTime),
                        Param::Int(1304, static_cast<int32_t>(p.count)),
                        Param::Bytes(kConnectionId, ConnectionIdBytes(qm, conn))});
    } else {
      const std::string admin = AdministrativeNode(above);
      std::vector<Param> row{Param::Str(kTopicString, node), Param::Str(2105, Fixed(admin, 48))};
      for (const Inherited& a : kInherited) row.push_back(Param::Int(a.id, Effective(above, a)));
      row.push_back(Param::Str(2096, Fixed(EffectiveText(above, 2096, "SYSTEM.DURABLE.MODEL.QUEUE"), 48)));
      row.push_back(Param::Str(2097, Fixed(EffectiveText(above, 2097, "SYSTEM.NDURABLE.MODEL.QUEUE"), 48)));
      row.push_back(Param::Int(1300, 0));
      int32_t pubs = 0, subs = 0;
      if (qm.pubsub) {
        if (auto it = qm.pubsub->publishers.find(node); it != qm.pubsub->publishers.end())
          for (auto& [conn, p] : it->second) pubs += conn != 0 ? 1 : 0;
        if (auto it = subscribers.find(node); it != subscribers.end()) subs = it->second;
      }
      row.push_back(Param::Int(215, pubs));
      row.push_back(Param::Int(204, subs));
      rows.push_back(std::move(row));
    }
  }
  return Finish(cmd, std::move(rows), kRcTopicError);
}

std::vector<pcf::Message> InquirePubSubStatus(QueueManager& qm, const pcf::Message& cmd) {
  std::lock_guard lk(qm.mu);
  const int32_t type = IntOf(cmd, kPubSubType).value_or(0);
  if (type != 0 && type != 1) {
    // No hierarchy: there is no parent or child to report.
    return {Reply(cmd)};
  }
  // The local engine runs with the queue manager.
  const int32_t status = qm.state == QmgrState::Running ? 3 : 2;
  std::vector<std::vector<Param>> rows{
      {Param::Str(ZBCA_Q_MGR_NAME, Fixed(qm.name, 48)), Param::Int(kPubSubType, 1), Param::Int(1311, status)}};
  return Finish(cmd, std::move(rows), ZBRC_UNKNOWN_OBJECT_NAME);
}

}  // namespace

bool IsPubSubCommand(int32_t command) {
  return command == 174 || command == 176 || command == 182 || command == 183 || command == 185;
}

std::vector<pcf::Message> ExecutePubSubCommand(QueueManager& qm, const pcf::Message& cmd) {
  switch (cmd.header.command) {
    case 174: return InquireTopic(qm, cmd);
    case 176: return InquireSubscription(qm, cmd);
    case 182: return InquireSubscriptionStatus(qm, cmd);
    case 183: return InquireTopicStatus(qm, cmd);
    default: return InquirePubSubStatus(qm, cmd);
  }
}

}  // namespace zbm::detail

namespace zbm {

using namespace detail;

int32_t Subscribe(ZBHCONN hconn, const SubscriptionSpec& spec, std::string* subscriptionId) {
  auto c = ConnectionOf(hconn);
  if (!c) return ZBRC_HCONN_ERROR;
  QueueManager& qm = *c->qm;
  std::lock_guard lk(qm.mu);
  return AddSubscription(qm, spec, hconn, c->user, 1, subscriptionId);
}

int32_t CloseSubscription(ZBHCONN hconn, const std::string& name, bool remove) {
  auto c = ConnectionOf(hconn);
  if (!c) return ZBRC_HCONN_ERROR;
  QueueManager& qm = *c->qm;
  std::lock_guard lk(qm.mu);
  if (!qm.pubsub) return kRcNoSubscription;
  auto it = qm.pubsub->subscriptions.find(name);
  if (it == qm.pubsub->subscriptions.end() || it->second.active != hconn) return kRcNoSubscription;
  if (!it->second.durable || remove) DropSubscription(*qm.pubsub, it);
  else it->second.active = 0;
  return 0;
}

int32_t Publish(ZBHCONN hconn, const std::string& topicObject, const std::string& topicString,
                const std::string& data, const std::map<std::string, std::string>& properties, int32_t* delivered) {
  if (delivered) *delivered = 0;
  auto c = ConnectionOf(hconn);
  if (!c) return ZBRC_HCONN_ERROR;
  QueueManager& qm = *c->qm;
  std::lock_guard lk(qm.mu);
  std::string prefix;
  if (!topicObject.empty()) {
    auto topic = qm.Find(ObjectKind::Topic, topicObject);
    if (!topic) return ZBRC_UNKNOWN_OBJECT_NAME;
    prefix = topic->Str(kTopicString);
  }
  const std::string full = Join(prefix, topicString);
  if (full.empty() || full.size() > kTopicStringLength) return kRcTopicError;
  // Split once: checked for wildcards, then matched against every subscription.
  const std::vector<std::string_view> topicLevels = Levels(full);
  if (HasWildcardLevel(topicLevels)) return kRcTopicError;
  // Publication: 0 as parent, 1 inhibited, 2 allowed.
  TopicObjectIndex index(qm);
  if (Effective(index.Chain(full), kInherited[4]) == 1) return kRcPublishDisabled;
  PubSub& ps = PubSubOf(qm);
  auto [date, time] = Now();
  ps.lastUsed[full] = Clock::now();
  Publisher& p = ps.publishers[full][hconn];
  ++p.count;
  p.lastDate = date;
  p.lastTime = time;
  int32_t count = 0;
  for (auto& [name, s] : ps.subscriptions) {
    if (!LevelsMatch(Levels(s.topicString), topicLevels)) continue;
    if (!s.selector.empty()) {
      Selector sel;
      if (!ParseSelector(s.selector, &sel)) continue;
      if (!Selects(sel, properties)) continue;
    }
    ZBMD md = NewMD();
    std::memcpy(md.Format, "ZBSTR   ", 8);
    std::memcpy(md.CorrelId, s.id.data(), 24);
    md.CodedCharSetId = qm.Ccsid();
    md.Expiry = s.expiry;
    // Delivered as any put reaches a queue: its depth events follow, a
    // full queue raises its event, and what it cannot take is dead-lettered.
    bool deadLettered = false;
    if (DeliverLocked(qm, s.destination, md, std::vector<uint8_t>(data.begin(), data.end()), &deadLettered) != 0)
      continue;
    ++s.messages;
    s.lastDate = date;
    s.lastTime = time;
    ++count;
  }
  if (delivered) *delivered = count;
  return 0;
}

int32_t DefineSubscription(const std::string& qmgr, const SubscriptionSpec& spec) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  SubscriptionSpec durable = spec;
  durable.durable = true;
  return AddSubscription(*qm, durable, 0, AdministrativeUser(), 2, nullptr);
}

int32_t SetDeliveryCounts(const std::string& qmgr, const std::string& subscription, uint32_t messages,
                          uint32_t publications) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  if (!qm->pubsub) return detail::kRcNoSubscription;
  auto it = qm->pubsub->subscriptions.find(subscription);
  if (it == qm->pubsub->subscriptions.end()) return detail::kRcNoSubscription;
  it->second.messages = messages;
  auto topic = qm->pubsub->publishers.find(it->second.topicString);
  if (topic != qm->pubsub->publishers.end())
    for (auto& [conn, publisher] : topic->second) publisher.count = publications;
  return 0;
}

}  // namespace zbm
