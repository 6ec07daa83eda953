// The zbm calls over the in-process queue managers.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "zbm/autostart.h"
#include "zbm/defaults.h"
#include "zbm/acctstats.h"
#include "zbm/internal.h"
#include "zbm/qmevents.h"
#include "zbm/zbm.h"

using namespace zbm;
using namespace zbm::detail;

namespace {

constexpr int32_t kInputBits = ZBOO_INPUT_AS_Q_DEF | ZBOO_INPUT_SHARED | ZBOO_INPUT_EXCLUSIVE;
constexpr int32_t kAccessBits = kInputBits | ZBOO_BROWSE | ZBOO_OUTPUT | ZBOO_INQUIRE | ZBOO_SET;
constexpr int32_t kPutApplType = 6;
// Context options: the same bits in open and put options.
constexpr int32_t kContextBits =
    ZBOO_PASS_IDENTITY_CONTEXT | ZBOO_PASS_ALL_CONTEXT | ZBOO_SET_IDENTITY_CONTEXT | ZBOO_SET_ALL_CONTEXT;

struct Outcome {
  int32_t cc = ZBCC_OK;
  int32_t reason = ZBRC_NONE;
};

Outcome Fail(int32_t reason) { return {ZBCC_FAILED, reason}; }
Outcome Warn(int32_t reason) { return {ZBCC_WARNING, reason}; }

void Report(const Outcome& o, ZBLONG* cc, ZBLONG* rc) {
  if (cc) *cc = o.cc;
  if (rc) *rc = o.reason;
}

// Removes and returns the first queued injection for this call; caller holds r.mu.
bool TakeInjectionLocked(Registry& r, Call call, const std::string& qmName, Injection& out) {
  if (InternalCaller()) return false;
  for (auto it = r.injections.begin(); it != r.injections.end(); ++it) {
    if (it->call == call && (it->qmgr.empty() || it->qmgr == qmName)) {
      out = *it;
      r.injections.erase(it);
      return true;
    }
  }
  return false;
}

bool TakeInjection(Call call, const std::string& qmName, Injection& out) {
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  return TakeInjectionLocked(r, call, qmName, out);
}

std::shared_ptr<Connection> FindConnection(ZBHCONN h) {
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  auto it = r.connections.find(h);
  return it == r.connections.end() ? nullptr : it->second;
}

// Whether the connection may make a call now; caller holds qm.mu.
Outcome Usable(const Connection& c, bool failIfQuiescing) {
  if (c.broken) return Fail(ZBRC_CONNECTION_BROKEN);
  switch (c.qm->state) {
    case QmgrState::Stopped: return Fail(ZBRC_CONNECTION_BROKEN);
    case QmgrState::Stopping: return Fail(ZBRC_Q_MGR_STOPPING);
    case QmgrState::Quiescing:
      if (failIfQuiescing) return Fail(ZBRC_Q_MGR_QUIESCING);
      break;
    case QmgrState::Running: break;
  }
  return {};
}


const std::string& ProgramName() {
  static const std::string name = [] {
    std::ifstream f("/proc/self/comm");
    std::string n;
    std::getline(f, n);
    return n.substr(0, 28);
  }();
  return name;
}

// PutDate "YYYYMMDD" and PutTime "HHMMSSTH", UTC.
void StampPutTime(ZBMD& md) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms / 10));
  std::memcpy(md.PutDate, buf, 8);
  std::memcpy(md.PutTime, buf + 8, 8);
}

bool NonDefaultGroupFields(const ZBMD& md) {
  return !IsZero(md.GroupId, 24) || md.MsgSeqNumber != 1 || md.Offset != 0 || md.MsgFlags != 0 ||
         md.OriginalLength != -1;
}

ZBMDE ExtensionOf(const ZBMD& md) {
  ZBMDE e = NewMDE();
  e.Encoding = md.Encoding;
  e.CodedCharSetId = md.CodedCharSetId;
  std::memcpy(e.Format, md.Format, 8);
  std::memcpy(e.GroupId, md.GroupId, 24);
  e.MsgSeqNumber = md.MsgSeqNumber;
  e.Offset = md.Offset;
  e.MsgFlags = md.MsgFlags;
  e.OriginalLength = md.OriginalLength;
  return e;
}

// Copies a stored descriptor out to the caller, as far as the caller's version reaches.
void WriteDescriptor(ZBMD* to, const ZBMD& from) {
  ZBLONG version = to->Version;
  std::memcpy(to, &from, version >= 2 ? sizeof(ZBMD) : ZBMD_V1_LENGTH);
  to->Version = version;
}

// A dynamic queue name as an open may give it: not blank, only characters
// of queue names, and at most one asterisk, at position 33 or before and
// ending the name.
bool ValidDynamicName(const std::string& name) {
  if (name.empty()) return false;
  const std::size_t star = name.find('*');
  if (star != std::string::npos && (star > 32 || star + 1 != name.size())) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(name[i]);
    if (i == star) continue;
    if (!std::isalnum(ch) && ch != '.' && ch != '/' && ch != '_' && ch != '%') return false;
  }
  return true;
}

std::string DynamicName(QueueManager& qm, const std::string& pattern) {
  std::string prefix = pattern.substr(0, pattern.find('*'));
  if (prefix.size() > 32) prefix.resize(32);
  for (;;) {
    if (qm.dynCounter == 0) qm.dynCounter = uint64_t(std::time(nullptr)) << 20;
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llX", static_cast<unsigned long long>(++qm.dynCounter));
    std::string n = prefix + suffix;
    if (n.size() > 48) n.resize(48);
    if (!qm.Queue(n)) return n;
  }
}

// A handle number no open handle of the process carries; caller holds qm.mu.
ZBHOBJ NewObjectHandle(const Connection& c) {
  std::atomic<ZBHOBJ>& next = TheRegistry().nextHobj;
  for (;;) {
    ZBHOBJ id = next.fetch_add(1);
    if (id <= 0) {
      // Wrapped past the largest number: start again from 1.
      ZBHOBJ expected = id + 1;
      next.compare_exchange_strong(expected, 1);
      continue;
    }
    if (!c.handles.count(id)) return id;
  }
}

// The reason a put or get through h is inhibited now, 0 when it is not.
int32_t Inhibition(const Handle& h, int32_t selector) {
  return detail::Inhibition(h.inquired.get(), h.target.get(), selector);
}

// Resolves and opens; caller holds qm.mu. putOne: open made by ZBPUT1.
Outcome DoOpen(QueueManager& qm, Connection& c, ZBOD* od, int32_t options, bool putOne, ZBHOBJ* hobj) {
  if (!od || std::memcmp(od->StrucId, "OD  ", 4) != 0) return Fail(ZBRC_OD_ERROR);
  if (!hobj) return Fail(ZBRC_HOBJ_ERROR);
  if (std::popcount(uint32_t(options & kInputBits)) > 1 || !(options & kAccessBits)) return Fail(ZBRC_OPTIONS_ERROR);
  // Context is passed or set only by puts, and saved only by gets.
  if (((options & kContextBits) && !(options & ZBOO_OUTPUT)) ||
      ((options & ZBOO_SAVE_ALL_CONTEXT) && !(options & kInputBits)))
    return Fail(ZBRC_OPTIONS_ERROR);
  if (Outcome u = Usable(c, options & ZBOO_FAIL_IF_QUIESCING); u.cc) return u;
  // Every open counts against the connection's limit, a put-one's too for as
  // long as it runs; only a close gives a handle back.
  if (c.handles.size() >= std::size_t(std::max(qm.MaxHandles(), 0))) return Fail(ZBRC_HANDLE_NOT_AVAILABLE);

  Handle h;
  h.options = options;
  if (options & ZBOO_ALTERNATE_USER_AUTHORITY) h.altUser = Trim(od->AlternateUserId, 12);
  if (!h.altUser.empty()) {
    const std::string object = od->ObjectType == ZBOT_Q_MGR ? qm.name : Trim(od->ObjectName, 48);
    if (!AuthorityAllows(qm, h.altUser, object, options)) return Fail(ZBRC_NOT_AUTHORIZED);
  }
  const bool wantsInput = options & (kInputBits | ZBOO_BROWSE);

  if (od->ObjectType == ZBOT_Q_MGR) {
    std::string name = Trim(od->ObjectName, 48);
    if (!name.empty() && name != qm.name) return Fail(ZBRC_UNKNOWN_OBJECT_NAME);
    if (options & (kInputBits | ZBOO_BROWSE | ZBOO_OUTPUT)) return Fail(ZBRC_OPTION_NOT_VALID_FOR_TYPE);
    h.isQmgr = true;
    h.inquired = qm.qmgrObject;
    h.openedName = qm.name;
    SetField(od->ObjectName, qm.name);
  } else if (od->ObjectType == ZBOT_Q) {
    std::string name = Trim(od->ObjectName, 48);
    std::string qmName = Trim(od->ObjectQMgrName, 48);
    if (name.empty()) return Fail(ZBRC_UNKNOWN_OBJECT_NAME);
    h.openedName = name;
    if (!qmName.empty() && qmName != qm.name) {
      // A queue on another queue manager is reached through the transmission queue of that name.
      if (wantsInput || (options & ZBOO_INQUIRE)) return Fail(ZBRC_OPTION_NOT_VALID_FOR_TYPE);
      auto x = qm.Queue(qmName);
      if (!x || x->QueueType() != ZBQT_LOCAL) return Fail(ZBRC_UNKNOWN_OBJECT_Q_MGR);
      h.target = h.inquired = x;
      h.viaXmit = true;
      h.remoteQ = name;
      h.remoteQMgr = qmName;
    } else {
      auto o = qm.Queue(name);
      const EventApplication app = CallingApplication(h.altUser.empty() ? c.user : h.altUser);
      if (!o) {
        RaiseUnknownObject(qm, name, app);
        return Fail(ZBRC_UNKNOWN_OBJECT_NAME);
      }
      if (std::find(qm.denied.begin(), qm.denied.end(), std::make_pair(name, app.user)) != qm.denied.end()) {
        RaiseNotAuthorized(qm, name, options, app);
        return Fail(ZBRC_NOT_AUTHORIZED);
      }
      h.inquired = o;
      int32_t qt = o->QueueType();
      if (qt == ZBQT_ALIAS) {
        auto b = qm.Queue(o->Str(ZBCA_BASE_Q_NAME));
        if (!b || (b->QueueType() != ZBQT_LOCAL && b->QueueType() != ZBQT_REMOTE)) {
          RaiseUnknownAliasBase(qm, name, o->Str(ZBCA_BASE_Q_NAME), app);
          return Fail(ZBRC_UNKNOWN_ALIAS_BASE_Q);
        }
        o = b;
        qt = b->QueueType();
      }
      if (qt == ZBQT_MODEL) {
        if (putOne) return Fail(ZBRC_Q_TYPE_ERROR);
        // The dynamic name is the caller's to give: a blank or malformed
        // one makes no queue, and no name is made up in its place.
        std::string dyn = Trim(od->DynamicQName, 48);
        if (!ValidDynamicName(dyn)) return Fail(ZBRC_DYNAMIC_Q_NAME_ERROR);
        std::string newName = dyn.find('*') != std::string::npos ? DynamicName(qm, dyn) : dyn;
        if (qm.Queue(newName)) return Fail(ZBRC_OBJECT_ALREADY_EXISTS);
        auto d = std::make_shared<Object>();
        d->kind = ObjectKind::Queue;
        d->name = newName;
        d->attrs = o->attrs;
        d->attrs[ZBIA_Q_TYPE] = int32_t(ZBQT_LOCAL);
        // Made now, not when its model was.
        for (int32_t id : {kCreationDate, kCreationTime, kAlterationDate, kAlterationTime}) d->attrs.erase(id);
        StampCreated(qm, *d);
        d->permanentDynamic = o->Int(ZBIA_DEFINITION_TYPE, 1) == 2;
        d->temporaryDynamic = !d->permanentDynamic;
        qm.objects[ObjectKind::Queue][newName] = d;
        h.createdDynamic = true;
        h.target = h.inquired = d;
        h.openedName = newName;
        SetField(od->ObjectName, newName);
      } else if (qt == ZBQT_REMOTE) {
        if (wantsInput) return Fail(ZBRC_OPTION_NOT_VALID_FOR_TYPE);
        std::string xq = o->Str(ZBCA_XMIT_Q_NAME);
        bool named = !xq.empty();
        if (!named) xq = o->Str(ZBCA_REMOTE_Q_MGR_NAME);
        if (!named && xq == qm.name) {
          // A definition naming this queue manager puts to the local queue
          // it names.
          auto local = qm.Queue(o->Str(ZBCA_REMOTE_Q_NAME));
          if (!local || local->QueueType() != ZBQT_LOCAL) return Fail(ZBRC_UNKNOWN_OBJECT_NAME);
          h.target = local;
        } else {
          auto x = qm.Queue(xq);
          if (!x || x->QueueType() != ZBQT_LOCAL) {
            const int32_t reason = named ? ZBRC_UNKNOWN_XMIT_Q : ZBRC_UNKNOWN_REMOTE_Q_MGR;
            RaiseRemoteUnresolved(qm, name, reason, xq, app);
            return Fail(reason);
          }
          h.target = x;
          h.viaXmit = true;
          h.remoteQ = o->Str(ZBCA_REMOTE_Q_NAME);
          h.remoteQMgr = o->Str(ZBCA_REMOTE_Q_MGR_NAME);
        }
      } else {
        h.target = o;
      }
    }
  } else {
    return Fail(ZBRC_OBJECT_TYPE_ERROR);
  }

  // An inhibited queue still opens: the put or get that meets the
  // inhibition is what fails, and what raises its event.
  if (h.target) {
    Object& q = *h.target;
    if (options & kInputBits) {
      bool exclusive = (options & ZBOO_INPUT_EXCLUSIVE) ||
                       ((options & ZBOO_INPUT_AS_Q_DEF) &&
                        q.Int(ZBIA_DEF_INPUT_OPEN_OPTION, ZBOO_INPUT_SHARED) == ZBOO_INPUT_EXCLUSIVE);
      if (exclusive ? q.openInput > 0 : q.openExclusive > 0) {
        if (h.createdDynamic) qm.DeleteQueue(h.target);
        return Fail(ZBRC_OBJECT_IN_USE);
      }
      h.inputExclusive = exclusive;
      ++q.openInput;
      if (exclusive) ++q.openExclusive;
    }
    if (options & ZBOO_OUTPUT) ++q.openOutput;
  }
  ZBHOBJ id = NewObjectHandle(c);
  c.handles[id] = std::move(h);
  *hobj = id;
  return {};
}

// The reason a put's context option is beyond what its handle was opened
// for, 0 when it is not; each wider open option includes the narrower ones.
int32_t ContextNotOpened(int32_t putOptions, int32_t openOptions) {
  const bool setAll = openOptions & ZBOO_SET_ALL_CONTEXT;
  const bool passAll = setAll || (openOptions & ZBOO_PASS_ALL_CONTEXT);
  const bool setIdentity = setAll || (openOptions & ZBOO_SET_IDENTITY_CONTEXT);
  const bool passIdentity = passAll || setIdentity || (openOptions & ZBOO_PASS_IDENTITY_CONTEXT);
  if ((putOptions & ZBPMO_SET_ALL_CONTEXT) && !setAll) return ZBRC_NOT_OPEN_FOR_SET_ALL;
  if ((putOptions & ZBPMO_PASS_ALL_CONTEXT) && !passAll) return ZBRC_NOT_OPEN_FOR_PASS_ALL;
  if ((putOptions & ZBPMO_SET_IDENTITY_CONTEXT) && !setIdentity) return ZBRC_NOT_OPEN_FOR_SET_IDENT;
  if ((putOptions & ZBPMO_PASS_IDENTITY_CONTEXT) && !passIdentity) return ZBRC_NOT_OPEN_FOR_PASS_IDENT;
  return 0;
}

// Applies the context options of a put to the stored descriptor; caller holds qm.mu.
Outcome ApplyContext(Connection& c, const ZBPMO& pmo, const std::string& altUser, ZBMD& md) {
  const int32_t opts = pmo.Options;
  auto generateOrigin = [&] {
    md.PutApplType = kPutApplType;
    SetField(md.PutApplName, ProgramName());
    StampPutTime(md);
    SetField(md.ApplOriginData, "");
  };
  auto generateIdentity = [&] {
    SetField(md.UserIdentifier, altUser.empty() ? ProcessUser() : altUser);
    std::memset(md.AccountingToken, 0, sizeof md.AccountingToken);
    SetField(md.ApplIdentityData, "");
  };
  if (opts & (ZBPMO_PASS_ALL_CONTEXT | ZBPMO_PASS_IDENTITY_CONTEXT)) {
    // Only a handle that saves the context of what it gets can pass it on.
    auto it = c.handles.find(pmo.Context);
    if (it == c.handles.end() || !(it->second.options & ZBOO_SAVE_ALL_CONTEXT)) return Fail(ZBRC_CONTEXT_HANDLE_ERROR);
    const Handle& ctx = it->second;
    ZBMD saved = ctx.hasContext ? ctx.savedContext : NewMD();
    if (!ctx.hasContext) {
      std::memset(saved.UserIdentifier, ' ', sizeof saved.UserIdentifier);
      SetField(saved.ApplIdentityData, "");
      SetField(saved.PutApplName, "");
      SetField(saved.PutDate, "");
      SetField(saved.PutTime, "");
      SetField(saved.ApplOriginData, "");
    }
    std::memcpy(md.UserIdentifier, saved.UserIdentifier, 12);
    std::memcpy(md.AccountingToken, saved.AccountingToken, 32);
    std::memcpy(md.ApplIdentityData, saved.ApplIdentityData, 32);
    if (opts & ZBPMO_PASS_ALL_CONTEXT) {
      md.PutApplType = saved.PutApplType;
      std::memcpy(md.PutApplName, saved.PutApplName, 28);
      std::memcpy(md.PutDate, saved.PutDate, 8);
      std::memcpy(md.PutTime, saved.PutTime, 8);
      std::memcpy(md.ApplOriginData, saved.ApplOriginData, 4);
    } else {
      generateOrigin();
    }
  } else if (opts & ZBPMO_SET_ALL_CONTEXT) {
    // The caller's fields stand as given.
  } else if (opts & ZBPMO_SET_IDENTITY_CONTEXT) {
    generateOrigin();
  } else if (opts & ZBPMO_NO_CONTEXT) {
    SetField(md.UserIdentifier, "");
    std::memset(md.AccountingToken, 0, 32);
    SetField(md.ApplIdentityData, "");
    md.PutApplType = 0;
    SetField(md.PutApplName, "");
    SetField(md.PutDate, "");
    SetField(md.PutTime, "");
    SetField(md.ApplOriginData, "");
  } else {
    generateIdentity();
    generateOrigin();
  }
  return {};
}

// The reason a put refuses the values a descriptor asks for, 0 when it
// takes them: a message type outside the system and application ranges, an
// expiry that is neither a positive count nor unlimited, a priority or a
// persistence no queue knows, a request that names no queue to reply to.
int32_t DescriptorError(const ZBMD& md) {
  if (md.MsgType < ZBMT_SYSTEM_FIRST || md.MsgType > ZBMT_APPL_LAST) return ZBRC_MSG_TYPE_ERROR;
  if (md.Expiry <= 0 && md.Expiry != ZBEI_UNLIMITED) return ZBRC_EXPIRY_ERROR;
  if (md.Priority < ZBPRI_AS_Q_DEF) return ZBRC_PRIORITY_ERROR;
  if (md.Persistence < ZBPER_NOT_PERSISTENT || md.Persistence > ZBPER_AS_Q_DEF) return ZBRC_PERSISTENCE_ERROR;
  if (md.MsgType == ZBMT_REQUEST && Trim(md.ReplyToQ, sizeof md.ReplyToQ).empty()) return ZBRC_MISSING_REPLY_TO_Q;
  return 0;
}

// One put through an open handle; caller holds qm.mu.
Outcome DoPut(QueueManager& qm, Connection& c, Handle& h, ZBMD* md, ZBPMO* pmo, ZBLONG length,
              const void* buffer, const std::string& altUser) {
  if (!md || std::memcmp(md->StrucId, "MD  ", 4) != 0) return Fail(ZBRC_MD_ERROR);
  if (!pmo || std::memcmp(pmo->StrucId, "PMO ", 4) != 0) return Fail(ZBRC_PMO_ERROR);
  if (length < 0) return Fail(ZBRC_BUFFER_LENGTH_ERROR);
  if (length > 0 && !buffer) return Fail(ZBRC_BUFFER_ERROR);
  const int32_t opts = pmo->Options;
  if (Outcome u = Usable(c, opts & ZBPMO_FAIL_IF_QUIESCING); u.cc) return u;
  if (h.isQmgr || !(h.options & ZBOO_OUTPUT) || !h.target) return Fail(ZBRC_NOT_OPEN_FOR_OUTPUT);
  if ((opts & ZBPMO_SYNCPOINT) && (opts & ZBPMO_NO_SYNCPOINT)) return Fail(ZBRC_OPTIONS_ERROR);
  const int32_t contextBits = opts & (ZBPMO_DEFAULT_CONTEXT | ZBPMO_PASS_IDENTITY_CONTEXT | ZBPMO_PASS_ALL_CONTEXT |
                                      ZBPMO_SET_IDENTITY_CONTEXT | ZBPMO_SET_ALL_CONTEXT | ZBPMO_NO_CONTEXT);
  if (std::popcount(uint32_t(contextBits)) > 1) return Fail(ZBRC_OPTIONS_ERROR);
  if (const int32_t reason = ContextNotOpened(opts, h.options)) return Fail(reason);
  if (const int32_t reason = DescriptorError(*md)) return Fail(reason);
  Object& q = *h.target;
  if (q.deleted) return Fail(ZBRC_Q_DELETED);
  if (const int32_t inhibited = Inhibition(h, ZBIA_INHIBIT_PUT)) {
    RaiseInhibited(qm, h.openedName, inhibited, CallingApplication(altUser.empty() ? c.user : altUser));
    return Fail(inhibited);
  }

  auto m = std::make_shared<Message>();
  m->md = NewMD();
  std::memcpy(&m->md, md, md->Version >= 2 ? sizeof(ZBMD) : ZBMD_V1_LENGTH);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  m->data.assign(bytes, bytes + length);

  // A version-1 caller hands group data in an extension header in front of the data.
  if (md->Version < 2 && std::memcmp(m->md.Format, ZBFMT_MD_EXTENSION, 8) == 0 && m->data.size() >= sizeof(ZBMDE)) {
    ZBMDE e;
    std::memcpy(&e, m->data.data(), sizeof e);
    if (std::memcmp(e.StrucId, "MDE ", 4) == 0 && e.StrucLength >= int32_t(sizeof e) &&
        size_t(e.StrucLength) <= m->data.size()) {
      m->md.Encoding = e.Encoding;
      m->md.CodedCharSetId = e.CodedCharSetId;
      std::memcpy(m->md.Format, e.Format, 8);
      std::memcpy(m->md.GroupId, e.GroupId, 24);
      m->md.MsgSeqNumber = e.MsgSeqNumber;
      m->md.Offset = e.Offset;
      m->md.MsgFlags = e.MsgFlags;
      m->md.OriginalLength = e.OriginalLength;
      m->data.erase(m->data.begin(), m->data.begin() + e.StrucLength);
    }
  }
  if (IsZero(m->md.MsgId, 24) || (opts & ZBPMO_NEW_MSG_ID)) qm.NewId(m->md.MsgId);
  if (opts & ZBPMO_NEW_CORREL_ID) qm.NewId(m->md.CorrelId);
  // CCSID 0 means "the queue manager's": the message carries the real one.
  if (m->md.CodedCharSetId == 0) m->md.CodedCharSetId = qm.Ccsid();
  // The defaults are those of the definition the queue was opened by (an
  // alias, a remote queue definition), not of the queue it resolves to.
  ResolveQueueDefaults(h.inquired ? *h.inquired : q, m->md);
  if (Outcome o = ApplyContext(c, *pmo, altUser, m->md); o.cc) return o;

  if (int32_t(m->data.size()) > q.Int(ZBIA_MAX_MSG_LENGTH, 4 * 1024 * 1024)) return Fail(ZBRC_MSG_TOO_BIG_FOR_Q);
  if (int32_t(m->data.size()) > qm.MaxMsgLength()) return Fail(ZBRC_MSG_TOO_BIG_FOR_Q_MGR);
  const int32_t depthBefore = qm.Depth(q);
  if (depthBefore >= q.Int(ZBIA_MAX_Q_DEPTH, 5000)) {
    QueueFull(qm, q);
    return Fail(ZBRC_Q_FULL);
  }

  const ZBMD logical = m->md;
  if (h.viaXmit) {
    // The message waits on the transmission queue behind a header naming its destination.
    ZBXQH x;
    std::memset(&x, 0, sizeof x);
    std::memcpy(x.StrucId, "XQH ", 4);
    x.Version = 1;
    SetField(x.RemoteQName, h.remoteQ);
    SetField(x.RemoteQMgrName, h.remoteQMgr);
    ZBMD inner = logical;
    inner.Version = 1;
    std::vector<uint8_t> wrapped(sizeof x);
    if (NonDefaultGroupFields(logical)) {
      ZBMDE e = ExtensionOf(logical);
      std::memcpy(inner.Format, ZBFMT_MD_EXTENSION, 8);
      inner.Encoding = ZBENC_NATIVE;
      wrapped.insert(wrapped.end(), reinterpret_cast<uint8_t*>(&e), reinterpret_cast<uint8_t*>(&e) + sizeof e);
    }
    std::memcpy(x.MsgDesc, &inner, ZBMD_V1_LENGTH);
    std::memcpy(wrapped.data(), &x, sizeof x);
    wrapped.insert(wrapped.end(), m->data.begin(), m->data.end());
    m->data.swap(wrapped);
    ZBMD outer = NewMD();
    std::memcpy(&outer, &logical, ZBMD_V1_LENGTH);
    outer.Version = 2;
    std::memcpy(outer.Format, ZBFMT_XMIT_Q_HEADER, 8);
    outer.Encoding = ZBENC_NATIVE;
    outer.CodedCharSetId = qm.Ccsid();
    m->md = outer;
  }
  m->md.Version = 2;
  m->md.BackoutCount = 0;
  m->arrived = Clock::now();
  uint64_t key = qm.nextSeq++;
  if (opts & ZBPMO_SYNCPOINT) {
    JoinUnitOfWork(c);
    m->putUow = c.uow;
    c.uowPuts.emplace_back(h.target, key);
  }
  q.Insert(key, m, qm.MaxPriority());
  ClientTraffic(qm, c, 0, int32_t(length));
  ++q.stats.puts;
  q.lastPut = std::chrono::system_clock::now();
  const int32_t depthAfter = qm.Depth(q);
  q.stats.highDepth = std::max(q.stats.highDepth, depthAfter);
  DepthChanged(qm, q, depthBefore, depthAfter);
  // A put in a unit of work is seen by no get before its commit, which wakes
  // the getters itself.
  if (!(opts & ZBPMO_SYNCPOINT)) qm.cv.notify_all();

  WriteDescriptor(md, logical);
  SetField(pmo->ResolvedQName, h.viaXmit ? h.remoteQ : q.name);
  SetField(pmo->ResolvedQMgrName, h.viaXmit ? h.remoteQMgr : qm.name);
  // Taken as given, delivered as the highest priority there is.
  if (logical.Priority > qm.MaxPriority()) return Warn(ZBRC_PRIORITY_EXCEEDS_MAXIMUM);
  return {};
}

enum class Mode { Get, BrowseFirst, BrowseNext, UnderCursor, BrowseUnderCursor };

// The message a get of this mode would take, or end(); caller holds qm.mu.
// Gets and browses walk the queue in its delivery order; a browse-next goes
// on after the cursor's place, so a message that lands before that place
// (a higher priority) is not seen by it.
Object::MessageMap::iterator Locate(Object& q, const Handle& h, Mode mode, const ZBMD& want, const ZBGMO& gmo) {
  auto now = Clock::now();
  auto visible = [&](const Message& m) { return m.putUow == 0 && m.getUow == 0 && !Expired(m, now); };
  if (mode == Mode::UnderCursor || mode == Mode::BrowseUnderCursor) {
    auto it = h.cursor.key ? q.messages.find(h.cursor.key) : q.messages.end();
    return (it != q.messages.end() && visible(*it->second)) ? it : q.messages.end();
  }
  const bool byMsgId = (gmo.MatchOptions & ZBMO_MATCH_MSG_ID) && !IsZero(want.MsgId, 24);
  const bool byCorrelId = (gmo.MatchOptions & ZBMO_MATCH_CORREL_ID) && !IsZero(want.CorrelId, 24);
  auto it = (mode == Mode::BrowseNext && h.cursor.key) ? q.order.upper_bound(h.cursor) : q.order.begin();
  for (; it != q.order.end(); ++it) {
    const Message& m = *it->second->second;
    if (!visible(m)) continue;
    if (byMsgId && std::memcmp(m.md.MsgId, want.MsgId, 24) != 0) continue;
    if (byCorrelId && std::memcmp(m.md.CorrelId, want.CorrelId, 24) != 0) continue;
    return it->second;
  }
  return q.messages.end();
}

// Marks a handle active while a get waits on it (handle status shows it);
// the mark goes when the wait ends, however it ends. Made and ended with
// qm.mu held; the handle may be gone by then.
class ActiveWhileWaiting {
 public:
  ActiveWhileWaiting(Connection& c, ZBHOBJ hobj) : c_(c), hobj_(hobj) { Mark(true); }
  ~ActiveWhileWaiting() { Mark(false); }
  ActiveWhileWaiting(const ActiveWhileWaiting&) = delete;
  ActiveWhileWaiting& operator=(const ActiveWhileWaiting&) = delete;

 private:
  void Mark(bool waiting) {
    if (auto it = c_.handles.find(hobj_); it != c_.handles.end()) it->second.waiting = waiting;
  }
  Connection& c_;
  ZBHOBJ hobj_;
};

Outcome DoGet(QueueManager& qm, std::unique_lock<std::mutex>& lk, Connection& c, ZBHOBJ hobj, ZBMD* md,
              ZBGMO* gmo, ZBLONG bufferLength, void* buffer, ZBLONG* dataLength) {
  if (!md || std::memcmp(md->StrucId, "MD  ", 4) != 0) return Fail(ZBRC_MD_ERROR);
  if (!gmo || std::memcmp(gmo->StrucId, "GMO ", 4) != 0) return Fail(ZBRC_GMO_ERROR);
  if (bufferLength < 0 || !dataLength) return Fail(ZBRC_BUFFER_LENGTH_ERROR);
  if (bufferLength > 0 && !buffer) return Fail(ZBRC_BUFFER_ERROR);
  const int32_t opts = gmo->Options;
  if (Outcome u = Usable(c, opts & ZBGMO_FAIL_IF_QUIESCING); u.cc) return u;
  auto hit = c.handles.find(hobj);
  if (hit == c.handles.end()) return Fail(ZBRC_HOBJ_ERROR);

  const int32_t modeBits =
      opts & (ZBGMO_BROWSE_FIRST | ZBGMO_BROWSE_NEXT | ZBGMO_MSG_UNDER_CURSOR | ZBGMO_BROWSE_MSG_UNDER_CURSOR);
  if (std::popcount(uint32_t(modeBits)) > 1) return Fail(ZBRC_OPTIONS_ERROR);
  if ((opts & ZBGMO_SYNCPOINT) && (opts & ZBGMO_NO_SYNCPOINT)) return Fail(ZBRC_OPTIONS_ERROR);
  Mode mode = Mode::Get;
  if (opts & ZBGMO_BROWSE_FIRST) mode = Mode::BrowseFirst;
  if (opts & ZBGMO_BROWSE_NEXT) mode = Mode::BrowseNext;
  if (opts & ZBGMO_MSG_UNDER_CURSOR) mode = Mode::UnderCursor;
  if (opts & ZBGMO_BROWSE_MSG_UNDER_CURSOR) mode = Mode::BrowseUnderCursor;
  const bool browse = mode == Mode::BrowseFirst || mode == Mode::BrowseNext || mode == Mode::BrowseUnderCursor;
  {
    const Handle& h = hit->second;
    if (browse && !(h.options & ZBOO_BROWSE)) return Fail(ZBRC_NOT_OPEN_FOR_BROWSE);
    if (!browse && !(h.options & kInputBits)) return Fail(ZBRC_NOT_OPEN_FOR_INPUT);
    if (mode == Mode::UnderCursor && !(h.options & ZBOO_BROWSE)) return Fail(ZBRC_NOT_OPEN_FOR_BROWSE);
    if (!h.target) return Fail(ZBRC_NOT_OPEN_FOR_INPUT);
    // Inhibited gets include browses.
    if (const int32_t inhibited = Inhibition(h, ZBIA_INHIBIT_GET)) {
      RaiseInhibited(qm, h.openedName, inhibited, CallingApplication(h.altUser.empty() ? c.user : h.altUser));
      return Fail(inhibited);
    }
  }
  // A wait of any negative length but the unlimited one is no wait at all.
  if ((opts & ZBGMO_WAIT) && gmo->WaitInterval < 0 && gmo->WaitInterval != ZBWI_UNLIMITED)
    return Fail(ZBRC_WAIT_INTERVAL_ERROR);

  const bool wait = opts & ZBGMO_WAIT;
  const bool forever = gmo->WaitInterval < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : gmo->WaitInterval);
  std::shared_ptr<Object> target = hit->second.target;
  Object::MessageMap::iterator found;
  for (;;) {
    if (Outcome u = Usable(c, opts & ZBGMO_FAIL_IF_QUIESCING); u.cc) return u;
    // The handle map may have changed while waiting; the handle itself cannot,
    // because a connection is used by one thread at a time.
    hit = c.handles.find(hobj);
    if (hit == c.handles.end()) return Fail(ZBRC_HOBJ_ERROR);
    if (target->deleted) return Fail(ZBRC_Q_DELETED);
    qm.SweepExpired(*target);
    found = Locate(*target, hit->second, mode, *md, *gmo);
    if (found != target->messages.end()) break;
    if (mode == Mode::UnderCursor || mode == Mode::BrowseUnderCursor) return Fail(ZBRC_NO_MSG_UNDER_CURSOR);
    if (!wait) return Fail(ZBRC_NO_MSG_AVAILABLE);
    ActiveWhileWaiting active(c, hobj);
    if (forever) {
      qm.cv.wait(lk);
    } else if (qm.cv.wait_until(lk, deadline) == std::cv_status::timeout) {
      // One last look: a put may have landed just as the time ran out.
      if (Clock::now() >= deadline) {
        hit = c.handles.find(hobj);
        if (hit == c.handles.end()) return Fail(ZBRC_HOBJ_ERROR);
        if (target->deleted) return Fail(ZBRC_Q_DELETED);
        found = Locate(*target, hit->second, mode, *md, *gmo);
        if (found != target->messages.end()) break;
        return Fail(ZBRC_NO_MSG_AVAILABLE);
      }
    }
  }
  Handle& h = hit->second;
  const uint64_t key = found->first;
  Message& m = *found->second;

  ZBMD out = m.md;
  if (m.md.Expiry >= 0) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m.arrived).count() / 100;
    out.Expiry = std::max<int32_t>(1, m.md.Expiry - int32_t(elapsed));
  }
  // Work on a copy only when conversion or an extension header changes the bytes.
  std::vector<uint8_t> work;
  const std::vector<uint8_t>* payload = &m.data;
  int32_t conversionReason = 0;
  if (opts & ZBGMO_CONVERT) {
    const int32_t toCcsid = md->CodedCharSetId == 0 ? qm.Ccsid() : md->CodedCharSetId;
    const int32_t fromCcsid = m.md.CodedCharSetId == 0 ? qm.Ccsid() : m.md.CodedCharSetId;
    const int32_t toEnc = md->Encoding;
    if (fromCcsid != toCcsid || toEnc != m.md.Encoding) {
      work = m.data;
      conversionReason = ConvertData(work, m.md.Format, m.md.Encoding, fromCcsid, toEnc, toCcsid);
      if (conversionReason == 0) {
        out.CodedCharSetId = toCcsid;
        out.Encoding = toEnc;
        payload = &work;
      }
    }
  }
  if (md->Version < 2 && NonDefaultGroupFields(out)) {
    // A version-1 caller cannot see the group fields in its descriptor: they
    // travel in an extension header in front of the data.
    ZBMDE e = ExtensionOf(out);
    std::vector<uint8_t> withHeader(reinterpret_cast<uint8_t*>(&e), reinterpret_cast<uint8_t*>(&e) + sizeof e);
    withHeader.insert(withHeader.end(), payload->begin(), payload->end());
    work.swap(withHeader);
    payload = &work;
    std::memcpy(out.Format, ZBFMT_MD_EXTENSION, 8);
    out.Encoding = ZBENC_NATIVE;
  }
  WriteDescriptor(md, out);
  const ZBLONG full = ZBLONG(payload->size());
  const ZBLONG copied = std::min(full, bufferLength);
  if (copied > 0) std::memcpy(buffer, payload->data(), size_t(copied));
  *dataLength = full;
  gmo->ReturnedLength = copied;
  SetField(gmo->ResolvedQName, target->name);
  if (full > bufferLength && !(opts & ZBGMO_ACCEPT_TRUNCATED_MSG))
    return Fail(ZBRC_TRUNCATED_MSG_FAILED);  // the message stays and the cursor does not move

  if (browse) {
    h.cursor = Object::Place{m.rank, key};
  } else {
    const int32_t depthBefore = qm.Depth(*target);
    // Taken before the message may go with Erase.
    AcctTimeOnQueue(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m.arrived).count());
    if (opts & ZBGMO_SYNCPOINT) {
      JoinUnitOfWork(c);
      target->Hold(m, c.uow);
      c.uowGets.emplace_back(target, key);
    } else {
      target->Erase(found);
    }
    ClientTraffic(qm, c, int32_t(copied), 0);
    ++target->stats.gets;
    target->lastGet = std::chrono::system_clock::now();
    DepthChanged(qm, *target, depthBefore, qm.Depth(*target));
  }
  h.savedContext = out;
  h.hasContext = true;
  if (full > bufferLength) return Warn(ZBRC_TRUNCATED_MSG_ACCEPTED);
  if (conversionReason) return Warn(conversionReason);
  return {};
}

Outcome DoInq(QueueManager& qm, Connection& c, ZBHOBJ hobj, ZBLONG count, const ZBLONG* selectors,
              ZBLONG intCount, ZBLONG* ints, ZBLONG charLength, ZBCHAR* chars) {
  if (Outcome u = Usable(c, false); u.cc) return u;
  auto hit = c.handles.find(hobj);
  if (hit == c.handles.end()) return Fail(ZBRC_HOBJ_ERROR);
  const Handle& h = hit->second;
  if (!(h.options & ZBOO_INQUIRE)) return Fail(ZBRC_NOT_OPEN_FOR_INQUIRE);
  if (count < 0 || count > ZB_MAX_SELECTORS || (count > 0 && !selectors)) return Fail(ZBRC_SELECTOR_COUNT_ERROR);
  if (intCount < 0 || (intCount > 0 && !ints)) return Fail(ZBRC_INT_ATTR_COUNT_ERROR);
  if (charLength < 0 || (charLength > 0 && !chars)) return Fail(ZBRC_CHAR_ATTR_LENGTH_ERROR);
  for (ZBLONG i = 0; i < count; ++i)
    if (selectors[i] < ZBIA_FIRST || selectors[i] > ZBCA_LAST) return Fail(ZBRC_SELECTOR_ERROR);
  if (!h.inquired || h.inquired->deleted) return Fail(ZBRC_Q_DELETED);

  const AttrMap attrs = LiveAttributes(qm, *h.inquired);
  int32_t warning = 0;
  ZBLONG ni = 0, nc = 0;
  for (ZBLONG i = 0; i < count; ++i) {
    const int32_t sel = selectors[i];
    auto it = attrs.find(sel);
    if (sel <= ZBIA_LAST) {
      if (ni >= intCount) {
        if (!warning) warning = ZBRC_INT_ATTR_COUNT_TOO_SMALL;
        continue;
      }
      const int32_t* v = it == attrs.end() ? nullptr : std::get_if<int32_t>(&it->second);
      if (!v && !warning) warning = ZBRC_SELECTOR_NOT_FOR_TYPE;
      ints[ni++] = v ? *v : -1;
    } else {
      const int32_t w = CharAttrWidth(sel);
      if (nc + w > charLength) {
        if (!warning) warning = ZBRC_CHAR_ATTRS_TOO_SHORT;
        continue;
      }
      const std::string* v = it == attrs.end() ? nullptr : std::get_if<std::string>(&it->second);
      if (!v && !warning) warning = ZBRC_SELECTOR_NOT_FOR_TYPE;
      SetField(chars + nc, size_t(w), v ? *v : std::string());
      nc += w;
    }
  }
  return warning ? Warn(warning) : Outcome{};
}

}  // namespace

namespace zbm::detail {

const std::string& ProcessUser() {
  static const std::string user = [] {
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res) return std::string(res->pw_name).substr(0, 12);
    return std::string("zbuser");
  }();
  return user;
}

}  // namespace zbm::detail

extern "C" {

void ZBCONN(const ZBCHAR* QMgrName, ZBHCONN* Hconn, ZBLONG* CompCode, ZBLONG* Reason) {
  // Opt-in (VYD_ZBM_BUILTIN): the first connect starts the built-in installation.
  if (!InternalCaller()) AutoStartFromEnvironment();
  std::string name = QMgrName ? Trim(QMgrName, 48) : std::string();
  Registry& r = TheRegistry();
  std::lock_guard rl(r.mu);
  if (name.empty()) name = r.defaultName;
  Injection inj;
  if (TakeInjectionLocked(r, Call::Conn, name, inj)) return Report({inj.cc, inj.reason}, CompCode, Reason);
  if (!Hconn) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
  auto it = r.qmgrs.find(name);
  if (name.empty() || it == r.qmgrs.end()) return Report(Fail(ZBRC_Q_MGR_NAME_ERROR), CompCode, Reason);
  auto qm = it->second;
  std::lock_guard ql(qm->mu);
  switch (qm->state) {
    case QmgrState::Quiescing: return Report(Fail(ZBRC_Q_MGR_QUIESCING), CompCode, Reason);
    case QmgrState::Stopping: return Report(Fail(ZBRC_Q_MGR_STOPPING), CompCode, Reason);
    case QmgrState::Stopped: return Report(Fail(ZBRC_Q_MGR_NOT_AVAILABLE), CompCode, Reason);
    case QmgrState::Running: break;
  }
  auto c = std::make_shared<Connection>();
  do {
    c->id = r.nextHconn++;
    if (r.nextHconn <= 0) r.nextHconn = 1;
  } while (r.connections.count(c->id));
  c->qm = qm;
  c->user = ProcessUser();
  c->internal = InternalCaller();
  IdentifyConnection(*qm, *c);
  r.connections[c->id] = c;
  qm->connections[c->id] = c;
  *Hconn = c->id;
  AcctConnect(*qm, *c);
  Report({}, CompCode, Reason);
}

void ZBDISC(ZBHCONN* Hconn, ZBLONG* CompCode, ZBLONG* Reason) {
  if (!Hconn) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
  std::shared_ptr<Connection> c;
  {
    Registry& r = TheRegistry();
    std::lock_guard rl(r.mu);
    auto it = r.connections.find(*Hconn);
    if (it == r.connections.end()) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
    Injection inj;
    if (TakeInjectionLocked(r, Call::Disc, it->second->qm->name, inj))
      return Report({inj.cc, inj.reason}, CompCode, Reason);
    c = it->second;
    r.connections.erase(it);
  }
  std::lock_guard ql(c->qm->mu);
  // An orderly disconnect ends the unit of work as a commit would. A
  // connection lost to the link, or one the manager no longer takes a
  // commit from (stopping: 2162), backs out, as its commit would have.
  const bool commits = !c->broken && Usable(*c, false).cc == 0;
  c->qm->EndUnitOfWork(*c, commits);
  c->qm->Detach(*c);
  AcctDisconnect(*c->qm, *c);
  *Hconn = 0;
  Report({}, CompCode, Reason);
}

void ZBOPEN(ZBHCONN Hconn, ZBOD* ObjDesc, ZBLONG Options, ZBHOBJ* Hobj, ZBLONG* CompCode, ZBLONG* Reason) {
  auto c = FindConnection(Hconn);
  if (!c) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
  Injection inj;
  if (TakeInjection(Call::Open, c->qm->name, inj)) return Report({inj.cc, inj.reason}, CompCode, Reason);
  std::lock_guard ql(c->qm->mu);
  Outcome o = DoOpen(*c->qm, *c, ObjDesc, Options, false, Hobj);
  auto opened = o.cc == ZBCC_FAILED ? c->handles.end() : c->handles.find(*Hobj);
  AcctOpen(*c->qm, *c, ObjDesc ? ObjDesc->ObjectType : 0,
           opened == c->handles.end() ? nullptr : opened->second.target.get(), o.cc != ZBCC_FAILED);
  Report(o, CompCode, Reason);
}

void ZBCLOSE(ZBHCONN Hconn, ZBHOBJ* Hobj, ZBLONG Options, ZBLONG* CompCode, ZBLONG* Reason) {
  auto c = FindConnection(Hconn);
  if (!c) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
  Injection inj;
  if (TakeInjection(Call::Close, c->qm->name, inj)) return Report({inj.cc, inj.reason}, CompCode, Reason);
  QueueManager& qm = *c->qm;
  std::lock_guard ql(qm.mu);
  // A refused close counts as a failed close of what the handle is open on.
  auto refuse = [&](Outcome o) {
    auto h = Hobj ? c->handles.find(*Hobj) : c->handles.end();
    const bool isQmgr = h != c->handles.end() && h->second.isQmgr;
    AcctClose(qm, *c, isQmgr ? 5 : 1, nullptr, false);
    Report(o, CompCode, Reason);
  };
  if (Outcome u = Usable(*c, false); u.cc) return refuse(u);
  if (!Hobj) return refuse(Fail(ZBRC_HOBJ_ERROR));
  auto it = c->handles.find(*Hobj);
  if (it == c->handles.end()) return refuse(Fail(ZBRC_HOBJ_ERROR));
  if (Options != ZBCO_NONE && Options != ZBCO_DELETE && Options != ZBCO_DELETE_PURGE)
    return refuse(Fail(ZBRC_OPTIONS_ERROR));
  std::shared_ptr<Object> doomed;
  if (Options != ZBCO_NONE) {
    // A permanent dynamic queue may be deleted through any handle of it; a
    // temporary one only through the handle that made it, messages and all.
    const Handle& h = it->second;
    const bool ownTemporary = h.target && h.createdDynamic && h.target->temporaryDynamic;
    if (!h.target || h.target != h.inquired || !(h.target->permanentDynamic || ownTemporary))
      return refuse(Fail(ZBRC_OPTION_NOT_VALID_FOR_TYPE));
    if (!ownTemporary) {
      // Neither a message some unit of work still holds (put or got, of
      // any connection) nor, without purge, any message at all may go with it.
      qm.SweepExpired(*h.target);
      const auto& msgs = h.target->messages;
      const bool pending = std::any_of(msgs.begin(), msgs.end(),
                                       [](const auto& m) { return m.second->putUow != 0 || m.second->getUow != 0; });
      if (pending || (Options == ZBCO_DELETE && !msgs.empty())) return refuse(Fail(ZBRC_Q_NOT_EMPTY));
    }
    doomed = h.target;
  }
  const std::shared_ptr<Object> closed = it->second.target;
  const int32_t closedType = it->second.isQmgr ? 5 : 1;
  qm.CloseHandle(*c, *Hobj);
  AcctClose(qm, *c, closedType, closed.get(), true);
  if (doomed && !doomed->deleted) qm.DeleteQueue(doomed);
  *Hobj = 0;
  Report({}, CompCode, Reason);
}

void ZBGET(ZBHCONN Hconn, ZBHOBJ Hobj, ZBMD* MsgDesc, ZBGMO* GetMsgOpts, ZBLONG BufferLength, void* Buffer,
           ZBLONG* DataLength, ZBLONG* CompCode, ZBLONG* Reason) {
  auto c = FindConnection(Hconn);
  if (!c) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
  Injection inj;
  if (TakeInjection(Call::Get, c->qm->name, inj)) {
    if (inj.dataLength >= 0 && DataLength) *DataLength = inj.dataLength;
    return Report({inj.cc, inj.reason}, CompCode, Reason);
  }
  std::unique_lock<std::mutex> ql(c->qm->mu);
  Outcome o = DoGet(*c->qm, ql, *c, Hobj, MsgDesc, GetMsgOpts, BufferLength, Buffer, DataLength);
  // Every refused get counts as a failure, whatever made it fail; a
  // successful one has its records and data length.
  const auto h = c->handles.find(Hobj);
  Object* queue = h == c->handles.end() ? nullptr : h->second.target.get();
  const bool browse = GetMsgOpts && std::memcmp(GetMsgOpts->StrucId, "GMO ", 4) == 0 &&
                      (GetMsgOpts->Options & (ZBGMO_BROWSE_FIRST | ZBGMO_BROWSE_NEXT | ZBGMO_BROWSE_MSG_UNDER_CURSOR));
  const bool ok = o.cc != ZBCC_FAILED;
  AcctGet(*c->qm, *c, queue, ok ? MsgDesc->Persistence : 0, ok ? *DataLength : 0, browse, ok);
  Report(o, CompCode, Reason);
}

void ZBPUT(ZBHCONN Hconn, ZBHOBJ Hobj, ZBMD* MsgDesc, ZBPMO* PutMsgOpts, ZBLONG BufferLength, const void* Buffer,
           ZBLONG* CompCode, ZBLONG* Reason) {
  auto c = FindConnection(Hconn);
  if (!c) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
  Injection inj;
  if (TakeInjection(Call::Put, c->qm->name, inj)) return Report({inj.cc, inj.reason}, CompCode, Reason);
  std::lock_guard ql(c->qm->mu);
  auto it = c->handles.find(Hobj);
  if (it == c->handles.end()) {
    Outcome u = Usable(*c, false);
    AcctPut(*c->qm, *c, nullptr, 0, 0, false, false);
    return Report(u.cc ? u : Fail(ZBRC_HOBJ_ERROR), CompCode, Reason);
  }
  Handle& h = it->second;
  Outcome o = DoPut(*c->qm, *c, h, MsgDesc, PutMsgOpts, BufferLength, Buffer, h.altUser);
  AcctPut(*c->qm, *c, h.target.get(), MsgDesc ? MsgDesc->Persistence : 0, BufferLength, false, o.cc != ZBCC_FAILED);
  Report(o, CompCode, Reason);
}

void ZBPUT1(ZBHCONN Hconn, ZBOD* ObjDesc, ZBMD* MsgDesc, ZBPMO* PutMsgOpts, ZBLONG BufferLength,
            const void* Buffer, ZBLONG* CompCode, ZBLONG* Reason) {
  auto c = FindConnection(Hconn);
  if (!c) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
  Injection inj;
  if (TakeInjection(Call::Put1, c->qm->name, inj)) return Report({inj.cc, inj.reason}, CompCode, Reason);
  QueueManager& qm = *c->qm;
  std::lock_guard ql(qm.mu);
  if (!PutMsgOpts || std::memcmp(PutMsgOpts->StrucId, "PMO ", 4) != 0) {
    AcctPut(qm, *c, nullptr, 0, 0, true, false);
    return Report(Fail(ZBRC_PMO_ERROR), CompCode, Reason);
  }
  int32_t openOptions = ZBOO_OUTPUT;
  if (PutMsgOpts->Options & ZBPMO_ALTERNATE_USER_AUTHORITY) openOptions |= ZBOO_ALTERNATE_USER_AUTHORITY;
  if (PutMsgOpts->Options & ZBPMO_FAIL_IF_QUIESCING) openOptions |= ZBOO_FAIL_IF_QUIESCING;
  // A put-one opens for the context its put passes or sets.
  openOptions |= PutMsgOpts->Options & kContextBits;
  ZBHOBJ h = 0;
  Outcome o = DoOpen(qm, *c, ObjDesc, openOptions, true, &h);
  if (o.cc) {
    AcctPut(qm, *c, nullptr, 0, 0, true, false);
    return Report(o, CompCode, Reason);
  }
  Handle& hd = c->handles[h];
  o = DoPut(qm, *c, hd, MsgDesc, PutMsgOpts, BufferLength, Buffer, hd.altUser);
  AcctPut(qm, *c, hd.target.get(), MsgDesc ? MsgDesc->Persistence : 0, BufferLength, true, o.cc != ZBCC_FAILED);
  qm.CloseHandle(*c, h);
  Report(o, CompCode, Reason);
}

void ZBINQ(ZBHCONN Hconn, ZBHOBJ Hobj, ZBLONG SelectorCount, const ZBLONG* Selectors, ZBLONG IntAttrCount,
           ZBLONG* IntAttrs, ZBLONG CharAttrLength, ZBCHAR* CharAttrs, ZBLONG* CompCode, ZBLONG* Reason) {
  auto c = FindConnection(Hconn);
  if (!c) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
  Injection inj;
  if (TakeInjection(Call::Inq, c->qm->name, inj)) return Report({inj.cc, inj.reason}, CompCode, Reason);
  std::lock_guard ql(c->qm->mu);
  Outcome o = DoInq(*c->qm, *c, Hobj, SelectorCount, Selectors, IntAttrCount, IntAttrs, CharAttrLength, CharAttrs);
  auto h = c->handles.find(Hobj);
  AcctInquire(*c->qm, *c, h != c->handles.end() && h->second.isQmgr ? 5 : 1, o.cc != ZBCC_FAILED);
  Report(o, CompCode, Reason);
}

void ZBCMIT(ZBHCONN Hconn, ZBLONG* CompCode, ZBLONG* Reason) {
  auto c = FindConnection(Hconn);
  if (!c) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
  Injection inj;
  if (TakeInjection(Call::Cmit, c->qm->name, inj)) return Report({inj.cc, inj.reason}, CompCode, Reason);
  std::lock_guard ql(c->qm->mu);
  if (Outcome u = Usable(*c, false); u.cc) return Report(u, CompCode, Reason);
  c->qm->EndUnitOfWork(*c, true);
  AcctUnitOfWork(*c->qm, *c, true, true);
  Report({}, CompCode, Reason);
}

void ZBBACK(ZBHCONN Hconn, ZBLONG* CompCode, ZBLONG* Reason) {
  auto c = FindConnection(Hconn);
  if (!c) return Report(Fail(ZBRC_HCONN_ERROR), CompCode, Reason);
  Injection inj;
  if (TakeInjection(Call::Back, c->qm->name, inj)) return Report({inj.cc, inj.reason}, CompCode, Reason);
  std::lock_guard ql(c->qm->mu);
  if (Outcome u = Usable(*c, false); u.cc) return Report(u, CompCode, Reason);
  c->qm->EndUnitOfWork(*c, false);
  AcctUnitOfWork(*c->qm, *c, false, true);
  Report({}, CompCode, Reason);
}

}  // extern "C"
