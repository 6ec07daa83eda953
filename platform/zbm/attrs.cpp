// Default attributes of each kind of object, as a queue manager reports them
// for an object whose definition left them out.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "zbm/admin.h"
#include "zbm/internal.h"
#include "zbm/qmevents.h"

namespace zbm {
namespace detail {
namespace {

// Date and time of the process start: the creation and alteration stamps
// of objects that were never stamped themselves.
const std::pair<std::string, std::string>& StartStamp() {
  static const std::pair<std::string, std::string> stamp = LocalDateTime(std::chrono::system_clock::now());
  return stamp;
}

// Kinds whose replies carry an alteration date and time; queues also carry
// their creation date and time.
bool CarriesStamps(const QueueManager& qm, const Object& o) {
  return &o == qm.qmgrObject.get() || o.kind == ObjectKind::Queue || o.kind == ObjectKind::Channel ||
         o.kind == ObjectKind::Namelist;
}

const AttrMap& QmgrDefaults() {
  static const AttrMap m = [] {
    AttrMap a{{2014, std::string()}, {11, 256},        {14, 9},       {30, 1},  {25, 999999999}, {33, 10000},
              {47, 0},               {48, 0},          {49, 0},       {53, 0},  {50, 0},         {52, 0},
              {55, 0},               {56, 0},          {2026, std::string()}, {34, 1},  {51, 0},
              {2033, std::string()}, {2034, std::string()}, {58, 100},  {2035, std::string()},
              {2036, std::string()}, {2025, std::string()}, {136, 0}, {135, 1800}, {133, 0}, {134, 0},
              {138, 1},              {73, 0},          {97, 999999999}, {98, 0}, {99, 0}, {93, 0}, {94, 0},
              {124, -3},             {122, 0},         {123, 0},      {137, 1}, {119, 1}, {120, 1}, {75, 0},
              {92, 0},               {76, 0},          {130, -3},     {129, 0}, {131, 1800}, {127, 0},
              {128, 0},              {183, 1800},      {2102, std::string()}, {192, 104857600}, {187, 1},
              {206, 5},              {203, 0},         {205, 0},      {207, 1}, {68, -1}};
    a[2027] = StartStamp().first;
    a[2028] = StartStamp().second;
    return a;
  }();
  return m;
}

const AttrMap& QueueDefaults() {
  static const AttrMap m = [] {
    AttrMap a{{2013, std::string()}, {7, 1},          {12, 0},       {40, 80},  {41, 20},  {42, 1},   {43, 0},
              {44, 0},               {16, 0},         {21, 0},       {23, 1},   {24, 0},   {26, 0},   {28, 1},
              {29, 1},               {22, 0},         {54, 999999999}, {46, 0}, {45, 1},   {61, 0},   {34, 0},
              {78, 0},               {134, -3},       {123, -3},     {128, -3}, {96, 0},   {95, 0},   {98, -3},
              {188, 0},              {184, 1},        {190, 0},      {2019, std::string()}, {2008, std::string()},
              {2012, std::string()}, {2023, std::string()}, {2029, std::string()}, {2030, std::string()}};
    a[2004] = a[2027] = StartStamp().first;
    a[2005] = a[2028] = StartStamp().second;
    return a;
  }();
  return m;
}

const AttrMap& ChannelDefaults() {
  static const AttrMap m = [] {
    AttrMap a{{1501, 2},     {1502, 50},      {3502, std::string()}, {1503, 6000}, {1507, 999999999},
              {1506, 1200},  {1510, 4194304}, {3505, std::string()}, {3506, std::string()}, {3507, std::string()},
              {3527, std::string()}, {1509, 999999999}, {1505, 10}, {1504, 60}, {1564, 0}, {1563, 300},
              {1544, 10},    {1545, 1000},    {1562, 2},     {1565, 0},    {1567, 0},    {1568, 0},  {1566, -1},
              {1515, 0},     {1517, 1},       {1508, 1},     {122, -3},    {129, -3},    {1615, 10}, {1618, 999999999},
              {1619, 999999999}, {1620, 0},   {1621, 1},     {2029, std::string()}, {2030, std::string()}};
    a[2027] = StartStamp().first;
    a[2028] = StartStamp().second;
    return a;
  }();
  return m;
}

const AttrMap& NamelistDefaults() {
  static const AttrMap m = [] {
    AttrMap a{{2009, std::string()}, {2020, std::vector<std::string>()}};
    a[2027] = StartStamp().first;
    a[2028] = StartStamp().second;
    return a;
  }();
  return m;
}

constexpr int32_t kClusterQueue = 7;
constexpr int32_t kClusterDate = 2037;
constexpr int32_t kClusterTime = 2038;
constexpr int32_t kClusterQueueType = 59;
constexpr int32_t kQmgrIdentifier = 2032;

// A cluster queue is known from what its hosting queue manager advertises
// to the cluster: its reply carries the cluster stamps and the cluster
// queue type where a defined queue has its creation stamps and definition
// type, and none of the attributes that only the hosting queue manager's
// own definition has (open options, triggering, backout, events, the
// cluster namelist). Keeping them would hand the reader values that fill
// fields it shares with the cluster attributes.
void ClusterQueueReply(AttrMap& a) {
  if (!a.count(kClusterDate)) a[kClusterDate] = a[kCreationDate];
  if (!a.count(kClusterTime)) a[kClusterTime] = a[kCreationTime];
  a.try_emplace(kClusterQueueType, int32_t(1));  // a local queue of the hosting queue manager
  a.try_emplace(kQmgrIdentifier, std::string());
  for (int32_t id : {4, 7, 8, 9, 16, 21, 22, 23, 24, 26, 28, 29, 34, 45, 78, 98, 123, 128, 134, 2004, 2005, 2008,
                     2012, 2019, 2023, 2030})
    a.erase(id);
}

}  // namespace

std::pair<std::string, std::string> LocalDateTime(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char d[64], h[64];
  std::snprintf(d, sizeof d, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::snprintf(h, sizeof h, "%02d.%02d.%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return {d, h};
}

void StampCreated(QueueManager& qm, Object& o) {
  if (!CarriesStamps(qm, o)) return;
  const auto [date, time] = LocalDateTime(std::chrono::system_clock::now());
  // A definition that names its own stamps (a restored definitions file) keeps them.
  if (o.kind == ObjectKind::Queue && &o != qm.qmgrObject.get()) {
    o.attrs.try_emplace(kCreationDate, date);
    o.attrs.try_emplace(kCreationTime, time);
  }
  o.attrs.try_emplace(kAlterationDate, date);
  o.attrs.try_emplace(kAlterationTime, time);
}

void DefinitionChanged(QueueManager& qm, Object& o, const AttrMap& before) {
  if (o.attrs == before) return;
  auto same = [&](int32_t id) {
    const auto a = o.attrs.find(id);
    const auto b = before.find(id);
    return a == o.attrs.end() ? b == before.end() : b != before.end() && a->second == b->second;
  };
  // A change that sets the stamps itself (a restored definition) keeps them.
  if (CarriesStamps(qm, o) && same(kAlterationDate) && same(kAlterationTime)) {
    const auto [date, time] = LocalDateTime(std::chrono::system_clock::now());
    o.attrs[kAlterationDate] = date;
    o.attrs[kAlterationTime] = time;
  }
  if (&o != qm.qmgrObject.get()) RaiseConfigChange(qm, o, before);
}

AttrMap ReplyAttrs(QueueManager& qm, Object& o) {
  const bool isQmgr = &o == qm.qmgrObject.get();
  AttrMap a;
  if (isQmgr) {
    a = QmgrDefaults();
  } else if (o.kind == ObjectKind::Queue) {
    a = QueueDefaults();
    const int32_t qt = o.QueueType();
    if (qt == ZBQT_ALIAS || qt == ZBQT_REMOTE) {
      // Attributes of queues that hold messages: an alias or a remote queue
      // definition has none of them, and its reply does not carry them.
      for (int32_t id : {7, 12, 40, 41, 42, 43, 44, 16, 21, 23, 24, 26, 28, 29, 22, 54, 46, 34, 78, 134, 123, 128,
                         98, 2019, 2008, 2012, 2023})
        a.erase(id);
    }
    if (qt == ZBQT_ALIAS) a[193] = int32_t(1);  // base type: queue
    if (qt == ZBQT_REMOTE) {
      for (int32_t id : {9, 188, 190}) a.erase(id);
      a[2017] = std::string();
      a[2018] = std::string();
      a[2024] = std::string();
    }
  } else if (o.kind == ObjectKind::Channel) {
    a = ChannelDefaults();
    a[3501] = o.name;
  } else if (o.kind == ObjectKind::Namelist) {
    a = NamelistDefaults();
    a[2010] = o.name;
  }
  for (auto& [k, v] : LiveAttributes(qm, o)) a[k] = v;
  if (!isQmgr && o.kind == ObjectKind::Queue) {
    // Definition type as reported: 1 predefined, 2 permanent dynamic, 3 temporary dynamic.
    if (o.permanentDynamic) a[ZBIA_DEFINITION_TYPE] = int32_t(2);
    if (o.temporaryDynamic) a[ZBIA_DEFINITION_TYPE] = int32_t(3);
    if (o.QueueType() == ZBQT_MODEL && o.Int(ZBIA_DEFINITION_TYPE, 1) != 2) a[ZBIA_DEFINITION_TYPE] = int32_t(3);
    if (o.QueueType() != ZBQT_LOCAL && o.QueueType() != ZBQT_MODEL) {
      // Only local and model queues hold messages.
      for (int32_t id : {3, 13, 15, 17, 18, 12, 40, 41, 42, 43, 44, 54, 46}) a.erase(id);
    }
    if (o.QueueType() == kClusterQueue) ClusterQueueReply(a);
  }
  if (o.kind == ObjectKind::Namelist) {
    if (auto* names = std::get_if<std::vector<std::string>>(&a[2020])) a[19] = int32_t(names->size());
  }
  return a;
}

int32_t ReplyTextWidth(int32_t id) {
  switch (id) {
    case 2013: case 2014: case 2009: case 3502: case 2023: case 3504: return 64;
    case 3501: case 3507: return 20;
    case 3506: case 3073: return 264;
    case 2004: case 2027: case 2037: case 3128: case 3130: case 3525: case 3529: case 3558: return 12;
    case 2005: case 2028: case 2038: case 3129: case 3131: case 3524: case 3528: case 3559: return 8;
    case 3058: return 28;
    case 3025: case 3527: return 64;
    case 3503: return 8;
    case 3517: return 12;
    case 2026: case 2033: case 3508: case 3534: return 128;
    case 2034: case 3513: case 3535: case 3544: return 32;
    case 2049: case 2051: case 3545: case 3547: case 3550: return 256;
    case 3014: return 0;
    default: return (id >= 2001 && id <= 2999) || id == 3505 ? 48 : 0;
  }
}

}  // namespace detail

std::optional<AttrMap> ReplyAttributes(const std::string& qmgr, ObjectKind kind, const std::string& name) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return std::nullopt;
  std::lock_guard lk(qm->mu);
  auto o = name.empty() ? qm->qmgrObject : qm->Find(kind, name);
  if (!o) return std::nullopt;
  return detail::ReplyAttrs(*qm, *o);
}

}  // namespace zbm
