#include "requests/VYD_GetAppTopData.h"

#include <cstring>
#include <set>
#include <string>

#include "engine/DemandRequest.h"
#include "foundation/TextHelpers.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/DisplayConnAppCommand.h"
#include "requests/VYD_GetConnApp.h"
#include "requests/VYD_GetQueueInfo.h"
#include "requests/VYD_GetQueueStatus.h"
#include "tables/gen/vyd_qmq_hdl_st_row.h"

RAS1_UNIT("VYD_GetAppTopData");

namespace {

#define WIDTH(field) static_cast<int>(sizeof(field))

// Copies at most `width` characters of a terminated text into a field,
// leaving the rest of the field as it is.
void PutString(char* field, int width, const char* text) {
  std::memcpy(field, text, strnlen(text, static_cast<std::size_t>(width)));
}

// Copies a fixed-width source field into a destination of the same width.
template <std::size_t N>
void CopyField(char (&destination)[N], const char (&source)[N]) {
  std::memcpy(destination, source, N);
}

std::string Terminated(const char* field, int width) {
  return std::string(field, strnlen(field, static_cast<std::size_t>(width)));
}

bool IsQueueNode(const vyd_qmapptop_row* r) {
  return Terminated(r->ntype, WIDTH(r->ntype)) == kAppTopQueue && r->objtype == VYD_APPTOP_OBJ_QUEUE &&
         VYD_StrLenNoSpace(r->nname, WIDTH(r->nname)) > 0;
}

// Node id then to-node id, at most 48 characters each up to the first
// terminator, every blank removed. A queue node's id keeps only the first 42
// characters of a longer name, so two queues whose names begin alike share
// it: the key of a queue node adds its whole name (after a blank, which no
// part holds), or the second queue one application holds would be skipped
// as a link already shown and never appear.
std::string NodeKey(const vyd_qmapptop_row* r) {
  std::string key;
  for (const std::string& part : {Terminated(r->nuuid, 48), Terminated(r->tonuuid, 48)})
    for (char c : part)
      if (c != ' ') key += c;
  if (Terminated(r->ntype, WIDTH(r->ntype)) == kAppTopQueue) {
    key += ' ';
    key.append(r->nname, static_cast<std::size_t>(VYD_StrLenNoSpace(r->nname, WIDTH(r->nname))));
  }
  return key;
}

void Offer(vyd_qmapptop_row* r, VYD_AppTopAgent* agent) {
  agent->AddData(r, 1);
  agent->SetRowCounter();
}

void Filter(vyd_qmapptop_row* r, VYD_AppTopAgent* agent) {
  agent->GetAppTopFilter(&r->tmode, &r->appltype, &r->maxrow, r->connid, r->objname, r->appltag);
}

bool LimitReached(const vyd_qmapptop_row* r, VYD_AppTopAgent* agent) {
  return r->maxrow != -1 && agent->GetRowCounter() >= r->maxrow;
}

// A fresh node row for the search: origin node and queue manager of `r`.
void StartNode(vyd_qmapptop_row* node, const vyd_qmapptop_row* r) {
  std::memset(node, ' ', sizeof *node);
  CopyField(node->originnode, r->originnode);
  CopyField(node->qmname, r->qmname);
  VYD_FormatReturnData(0, node, nullptr);
}

// The queue node of queue `name` hanging from `to` (48 characters, or none).
void QueueNode(vyd_qmapptop_row* s, const vyd_qmapptop_row* r, const char* name, const char* to) {
  StartNode(s, r);
  PutString(s->ntype, WIDTH(s->ntype), kAppTopQueue);
  s->objtype = VYD_APPTOP_OBJ_QUEUE;
  const int length = static_cast<int>(strnlen(name, 48));
  VYD_TruncateSpace(s->nuuid, WIDTH(s->nuuid), name, length, 1);
  VYD_TruncateSpace(s->nname, WIDTH(s->nname), name, length, -1);
  if (to != nullptr) std::memcpy(s->tonuuid, to, strnlen(to, 48));
}

// The queue node of a queue no application holds open (hanging from `to`,
// or from nothing), when the row limit allows. With the sample's queue keys
// a link shown before is not shown again: a connection that holds the queue
// through several handles has it searched once for each.
void OfferLoneQueueNode(const vyd_qmapptop_row* r, const char* queueName, const char* to, VYD_AppTopAgent* agent,
                        VYD_KeySet* queueKeys) {
  vyd_qmapptop_row s;
  QueueNode(&s, r, queueName, to);
  Filter(&s, agent);
  if (LimitReached(&s, agent)) return;
  std::string key;
  if (queueKeys != nullptr) {
    key = NodeKey(&s);
    if (queueKeys->count(key) != 0) return;
  }
  VYD_GetQueueNodeInfo(&s);
  Offer(&s, agent);
  if (queueKeys != nullptr) queueKeys->insert(key);
}

// A fixed-width text without trailing blanks and zero bytes.
std::string Trimmed(const char* field, int width) {
  return std::string(field, static_cast<std::size_t>(VYD_StrLenNoSpace(field, width)));
}

// Whether a mainframe handle (no process or thread id) belongs to the
// application of a list node: same tag and type, then the transaction and
// task, or the program's PSB name, within the same address space.
bool MainframeHandleOf(const vyd_qmq_hdl_st_row& h, const vyd_qmapptop_row& node) {
  if (Trimmed(h.appltag, WIDTH(h.appltag)) != Trimmed(node.nname, WIDTH(node.nname))) return false;
  if (h.appltype != node.appltype) return false;
  const std::string trans = Trimmed(h.trvotrans, WIDTH(h.trvotrans));
  const std::string task = Trimmed(h.trvotask, WIDTH(h.trvotask));
  const std::string psb = Trimmed(h.qubpsb, WIDTH(h.qubpsb));
  const std::string pst = Trimmed(h.qubpst, WIDTH(h.qubpst));
  if (trans.empty() && task.empty() && psb.empty() && pst.empty()) return true;
  const std::string asid = Trimmed(h.asid, WIDTH(h.asid));
  if (asid != Trimmed(node.asid, WIDTH(node.asid))) return false;
  if (trans.empty() || task.empty())
    return !psb.empty() && !pst.empty() && psb == Trimmed(node.psbname, WIDTH(node.psbname)) &&
           pst == Trimmed(node.pstid, WIDTH(node.pstid));
  return trans == Trimmed(node.transid, WIDTH(node.transid)) && task == Trimmed(node.taskno, WIDTH(node.taskno));
}

// A queue node named after one handle of a connection, without the
// queue's depth figures.
void QueueNodeFromHandle(vyd_qmapptop_row* r, const vyd_qmconnobj_row& h) {
  r->objtype = h.objtype;
  PutString(r->ntype, WIDTH(r->ntype), kAppTopQueue);
  VYD_TruncateSpace(r->nuuid, WIDTH(r->nuuid), h.objname, WIDTH(h.objname), 1);
  std::memcpy(r->tonuuid, h.connid, 48);
  VYD_TruncateSpace(r->nname, WIDTH(r->nname), h.objname, WIDTH(h.objname), -1);
}

// A node from one reply of a walk that gives connections and handles; a
// queue node with its depth figures unless only its name is wanted.
void NodeFromReply(vyd_qmapptop_row* row, const VYD_ConnRow& reply, std::int32_t kind, bool namesOnly = false) {
  VYD_FormatReturnData(0, row, nullptr);
  if (kind == kConnReply) {
    VYD_FormatReturnData(1, row, &reply.app);
  } else if (kind == kHandleReply && reply.obj.objtype == VYD_APPTOP_OBJ_QUEUE) {
    if (namesOnly) QueueNodeFromHandle(row, reply.obj);
    else VYD_FormatReturnData(2, row, &reply.obj);
  }
}

}  // namespace

int VYD_StrLenNoSpace(const char* text, int length) {
  if (length <= 0) return 0;
  return static_cast<int>(VYDTrimmed(text, static_cast<std::size_t>(length)).size());
}

int VYD_TruncateSpace(char* destination, int width, const char* source, int sourceLength, int mode) {
  if (destination == nullptr || width <= 0) return 0;
  const int n = VYD_StrLenNoSpace(source, sourceLength);
  std::memset(destination, mode == 0 ? ' ' : '\0', static_cast<std::size_t>(width));
  static const char kSuffix[] = "_Queue";
  constexpr int kSuffixLength = 6;
  if (mode == 1) {
    const int room = width - kSuffixLength;
    if (room < 0) {
      std::memcpy(destination, kSuffix, static_cast<std::size_t>(width));
      return n;
    }
    const int kept = n < room ? n : room;
    std::memcpy(destination, source, static_cast<std::size_t>(kept));
    std::memcpy(destination + kept, kSuffix, kSuffixLength);
    return n;
  }
  std::memcpy(destination, source, static_cast<std::size_t>(n < width ? n : width));
  return n;
}

void VYD_FormatReturnData(int kind, vyd_qmapptop_row* r, const void* source) {
  if (r == nullptr) return;
  switch (kind) {
    case 0:
      r->appltype = -2;
      r->tmode = 1;
      r->maxrow = 200;
      Blank(r->appltag, WIDTH(r->appltag));
      Blank(r->connid, WIDTH(r->connid));
      Blank(r->objname, WIDTH(r->objname));
      r->objtype = VYD_APPTOP_OBJ_NA;
      r->pid = -1;
      r->tid = -1;
      r->qdepthrpct = -1;
      r->qpctfull = -1;
      for (auto [field, width] : {std::pair{r->ntype, WIDTH(r->ntype)}, {r->nuuid, WIDTH(r->nuuid)},
                                  {r->nname, WIDTH(r->nname)}, {r->tonuuid, WIDTH(r->tonuuid)},
                                  {r->asid, WIDTH(r->asid)}, {r->psbname, WIDTH(r->psbname)},
                                  {r->pstid, WIDTH(r->pstid)}, {r->taskno, WIDTH(r->taskno)},
                                  {r->transid, WIDTH(r->transid)}})
        std::memset(field, 0, static_cast<std::size_t>(width));
      break;
    case 1: {
      const auto* c = static_cast<const vyd_qmconnapp_row*>(source);
      PutString(r->ntype, WIDTH(r->ntype), kAppTopApp);
      std::memcpy(r->nuuid, c->connid, 48);
      std::memcpy(r->nname, c->appltag, static_cast<std::size_t>(VYD_StrLenNoSpace(c->appltag, 28)));
      std::memcpy(r->tonuuid, r->qmname, 48);
      r->appltype = c->appltype;
      CopyField(r->asid, c->asid);
      r->pid = c->pid;
      CopyField(r->psbname, c->psbname);
      CopyField(r->pstid, c->pstid);
      CopyField(r->taskno, c->taskno);
      r->tid = c->tid;
      CopyField(r->transid, c->transid);
      r->qdepthrpct = -1;
      r->qpctfull = -1;
      break;
    }
    case 2:
      QueueNodeFromHandle(r, *static_cast<const vyd_qmconnobj_row*>(source));
      VYD_GetQueueNodeInfo(r);
      break;
    case 3:
      PutString(r->ntype, WIDTH(r->ntype), kAppTopQmgr);
      std::memcpy(r->nuuid, r->qmname, 48);
      PutString(r->tonuuid, WIDTH(r->tonuuid), "Root");
      std::memcpy(r->nname, r->qmname, 48);
      r->qdepthrpct = -1;
      r->qpctfull = -1;
      break;
    case 4: {
      const auto* h = static_cast<const vyd_qmq_hdl_st_row*>(source);
      r->objtype = VYD_APPTOP_OBJ_QUEUE;
      PutString(r->ntype, WIDTH(r->ntype), kAppTopQueue);
      std::memset(r->nuuid, 0, sizeof r->nuuid);
      VYD_TruncateSpace(r->nuuid, WIDTH(r->nuuid), h->qname, WIDTH(h->qname), 1);
      std::memcpy(r->nname, h->qname, 48);
      break;
    }
    case 5: {
      const auto* s = static_cast<const vyd_qmapptop_row*>(source);
      r->appltype = s->appltype;
      r->objtype = s->objtype;
      CopyField(r->asid, s->asid);
      CopyField(r->ntype, s->ntype);
      CopyField(r->nuuid, s->nuuid);
      r->pid = s->pid;
      CopyField(r->psbname, s->psbname);
      CopyField(r->pstid, s->pstid);
      CopyField(r->taskno, s->taskno);
      r->tid = s->tid;
      CopyField(r->transid, s->transid);
      CopyField(r->nname, s->nname);
      r->qdepthrpct = s->qdepthrpct;
      r->qpctfull = s->qpctfull;
      std::memcpy(r->tonuuid, r->qmname, 48);
      break;
    }
    default: break;
  }
}

int VYD_GetQueueNodeInfo(vyd_qmapptop_row* r) {
  if (r == nullptr) return 0;
  r->qdepthrpct = -1;
  r->qpctfull = -1;
  if (!IsQueueNode(r)) return 1;
  char name[49];
  char qmgr[49];
  const int n = VYD_StrLenNoSpace(r->nname, 48);
  std::memcpy(name, r->nname, static_cast<std::size_t>(n));
  name[n] = '\0';
  CopyManagerName(qmgr, r->qmname);
  vyd_qmq_data_row queue;
  DemandRequest* request = nullptr;
  while (VYD_GetQueueInfo(&queue, &request, name, qmgr, 0, nullptr) == 1) {
    // A requested name with a mask character is no queue of its own: the
    // queues it matches must not lend it their depth.
    if (Trimmed(queue.qname, WIDTH(queue.qname)) != name) continue;
    r->qdepthrpct = queue.qdepthrpct;
    r->qpctfull = queue.qpctfull;
  }
  return 1;
}

int VYD_GetTopAppOnly(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr, std::int32_t) {
  vyd_qmconnapp_row connection;
  if (VYD_GetConnApp(&connection, request, qmgr) == 0) return 0;
  VYD_FormatReturnData(0, row, nullptr);
  VYD_FormatReturnData(1, row, &connection);
  return 1;
}

int VYD_GetTopByApp(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr, const char* connId) {
  VYD_ConnRow reply;
  std::int32_t kind = DisplayConnAppCommand::kOneBoth;
  if (VYD_GetConnAppbyConnId(&reply, request, qmgr, connId, &kind) == 0) return 0;
  NodeFromReply(row, reply, kind);
  return 1;
}

int VYD_GetTopByAppNames(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr, const char* connId) {
  VYD_ConnRow reply;
  std::int32_t kind = DisplayConnAppCommand::kOneBoth;
  if (VYD_GetConnAppbyConnId(&reply, request, qmgr, connId, &kind) == 0) return 0;
  NodeFromReply(row, reply, kind, true);
  return 1;
}

int VYD_GetTopAppObjAll(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr) {
  VYD_ConnRow reply;
  std::int32_t kind = 0;
  if (VYD_GetAppObjAll(&reply, request, qmgr, &kind) == 0) return 0;
  NodeFromReply(row, reply, kind);
  return 1;
}

int VYD_GetTopAppObjAllNames(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr) {
  VYD_ConnRow reply;
  std::int32_t kind = 0;
  if (VYD_GetAppObjAll(&reply, request, qmgr, &kind) == 0) return 0;
  NodeFromReply(row, reply, kind, true);
  return 1;
}

int VYD_GetAppTopData(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr, std::int32_t mode,
                      std::int32_t applType, const char* connId, const char*, int, void*) {
  int result = 0;
  switch (mode) {
    case 1: result = VYD_GetTopAppOnly(row, request, qmgr, applType); break;
    case 2: result = VYD_GetTopByApp(row, request, qmgr, connId); break;
    case 3: result = VYD_GetTopAppObjAll(row, request, qmgr); break;
    default: return 0;
  }
  row->tmode = mode;
  return result;
}

int VYD_FindAppConnByQueue(vyd_qmapptop_row* r, VYD_KeySet* appKeys, VYD_KeySet* queueKeys, const char* qmgr,
                           const char* queueName, const char* connId, std::int32_t mode, VYD_AppTopAgent* agent) {
  // A request that names no queue still gets its queue node (id "_Queue",
  // no name) to show it asked for none; no object has an empty name, so no
  // handle is looked for.
  const bool named = queueName != nullptr && queueName[0] != '\0';
  const bool given = queueName != nullptr;
  bool search = named && (mode == 2 || mode == 4) && appKeys != nullptr && queueKeys != nullptr;
  if (!search && (RAS1_FLAGS() & RAS1_DETAIL))
    RAS1_PRINTF("Invalid Call,TMODE =[%d], OBJNAME=[%s] in VYD_FindAppConnByQueue()\n", mode,
                queueName != nullptr ? queueName : "");
  r->tmode = mode;
  bool found = false;
  bool queueOffered = false;
  int appCount = 0;
  vyd_qmapptop_row p;
  vyd_qmapptop_row s;
  if (search) {
    // A sample that has reached its row limit (an earlier queue of a mode-2
    // picture) could offer nothing more: its inquiries are not sent.
    StartNode(&p, r);
    Filter(&p, agent);
    search = !LimitReached(&p, agent);
  }
  if (search) {
    vyd_qmconnobj_row handle;
    DemandRequest* handles = nullptr;
    // A connection holding the queue through many handles gives the same
    // two nodes for each: it is inquired once, not once a handle, so that a
    // connection with thousands of handles on one queue does not cost
    // thousands of inquiries.
    std::set<std::string> inquired;
    // Every queue node of the search shows the one queue: its depth is
    // inquired once, not once for each application holding it.
    bool depthKnown = false;
    std::int32_t depth = -1;
    std::int32_t fill = -1;
    while (VYD_GetConnObjByObject(&handle, &handles, qmgr, queueName, VYD_APPTOP_OBJ_QUEUE) == 1) {
      // The inquiry selects by name only: a handle on the queue manager, a
      // process or a namelist of that name holds no queue of it.
      if (handle.objtype != VYD_APPTOP_OBJ_QUEUE) continue;
      char id[49];
      std::memcpy(id, handle.connid, 48);
      id[48] = '\0';
      if (!inquired.insert(id).second) continue;
      // An application node is its connection id hanging from the queue
      // manager: one this sample has shown already (an earlier queue of a
      // mode-2 picture) needs no inquiry of its connection, which for a
      // connection with many queues shared by thousands of applications
      // would ask for each of them once a queue.
      StartNode(&p, r);
      std::memcpy(p.nuuid, handle.connid, 48);
      std::memcpy(p.tonuuid, p.qmname, 48);
      std::string appKey = NodeKey(&p);
      const bool shown = appKeys->count(appKey) != 0;
      if (!shown) {
        vyd_qmconnapp_row connection;
        DemandRequest* application = nullptr;
        const int got = VYD_GetAppByConn(&connection, &application, qmgr, id);
        delete application;
        if (got == 0) {
          RAS1_PRINTF("VYD_GetConnAppbyConnId() return FALSE, connid=<%.48s>, objectName=<%.48s>\n", id, queueName);
          continue;
        }
        StartNode(&p, r);
        VYD_FormatReturnData(1, &p, &connection);
        appKey = NodeKey(&p);
      }
      found = true;
      Filter(&p, agent);
      if (LimitReached(&p, agent)) break;
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("APPKEY=<%.*s>\n", static_cast<int>(appKey.size()), appKey.c_str());
      if (appKeys->count(appKey) != 0) {
        if (RAS1_FLAGS() & RAS1_DETAIL)
          RAS1_PRINTF("Skipping Application Node[%.*s] because of duplicated[%s].\n", 48, p.nuuid, appKey.c_str());
      } else if (mode == 4 || (connId != nullptr && std::strncmp(p.nuuid, connId, 48) != 0)) {
        if (RAS1_FLAGS() & RAS1_DETAIL)
          RAS1_PRINTF("Adding an App Node=[%.48s],From=[%.48s],To=[%.48s]\n", p.nname, p.nuuid, p.tonuuid);
        Offer(&p, agent);
        appKeys->insert(appKey);
        ++appCount;
      }
      QueueNode(&s, r, queueName, p.nuuid);
      Filter(&s, agent);
      if (LimitReached(&s, agent)) break;
      const std::string queueKey = NodeKey(&s);
      if (RAS1_FLAGS() & RAS1_DETAIL)
        RAS1_PRINTF("QUEUEKEY=<%.*s>\n", static_cast<int>(queueKey.size()), queueKey.c_str());
      if (queueKeys->count(queueKey) == 0) {
        if (!depthKnown) {
          VYD_GetQueueNodeInfo(&s);
          depth = s.qdepthrpct;
          fill = s.qpctfull;
          depthKnown = true;
        }
        s.qdepthrpct = depth;
        s.qpctfull = fill;
        if (RAS1_FLAGS() & RAS1_DETAIL)
          RAS1_PRINTF("Adding a Queue Node=[%.*s],From=[%.*s],To=[%.*s]\n", 48, s.nname, 48, s.nuuid, 48, s.tonuuid);
        Offer(&s, agent);
        queueKeys->insert(queueKey);
        queueOffered = true;
      } else if (RAS1_FLAGS() & RAS1_DETAIL) {
        RAS1_PRINTF("Skipping Queue Node[%.*s] because of duplicated[%s].\n", 48, s.nuuid, queueKey.c_str());
      }
    }
    // A search that stopped early frees its inquiry.
    delete handles;
  }
  if (!queueOffered && given) OfferLoneQueueNode(r, queueName, mode == 2 ? connId : nullptr, agent, queueKeys);
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("VYD_GetConnAppByObject() nAppcount=%d,objectName=%s\n", appCount, named ? queueName : "");
  return found ? 1 : 0;
}

int VYD_GetAllAppConnList(VYD_APP_CONN_STRUCT* first, const char* qmgr, void*, int* count) {
  int filled = 0;
  if (first != nullptr) {
    std::memset(&first->row, ' ', sizeof first->row);
    first->next = nullptr;
    VYD_APP_CONN_STRUCT* tail = first;
    vyd_qmapptop_row row = first->row;
    DemandRequest* request = nullptr;
    while (VYD_GetTopAppOnly(&row, &request, qmgr, -2) == 1) {
      if (filled == 0) {
        first->row = row;
      } else {
        auto* node = new VYD_APP_CONN_STRUCT{nullptr, row};
        tail->next = node;
        tail = node;
      }
      ++filled;
    }
  }
  if (count != nullptr) *count = filled;
  return 1;
}

void VYD_FreeAppConnList(VYD_APP_CONN_STRUCT* first) {
  if (first == nullptr) return;
  VYD_APP_CONN_STRUCT* node = first->next;
  first->next = nullptr;
  while (node != nullptr) {
    VYD_APP_CONN_STRUCT* next = node->next;
    delete node;
    node = next;
  }
}

int VYD_FindAppConnByQ(vyd_qmapptop_row* r, const VYD_APP_CONN_STRUCT* list, const char* qmgr,
                       const char* queueName, const char* connId, std::int32_t mode, VYD_AppTopAgent* agent) {
  if (r == nullptr || agent == nullptr || queueName == nullptr || queueName[0] == '\0') return 0;
  r->tmode = mode;
  bool matched = false;
  bool queueOffered = false;
  bool ended = false;  // a row limit was reached
  // The application node of list node `node` for the queue node `s`: offered
  // unless it is the named connection of mode 2; then `s` hangs from it.
  // False when the row limit ends the search.
  auto offerPair = [&](const VYD_APP_CONN_STRUCT& node, vyd_qmapptop_row& s) {
    vyd_qmapptop_row p;
    StartNode(&p, r);
    VYD_FormatReturnData(5, &p, &node.row);
    Filter(&p, agent);
    if (LimitReached(&p, agent)) return false;
    if (mode == 4 || (mode == 2 && (connId == nullptr || std::strncmp(p.nuuid, connId, 48) != 0))) Offer(&p, agent);
    std::memcpy(s.tonuuid, p.nuuid, 48);
    Filter(&s, agent);
    if (LimitReached(&s, agent)) return false;
    Offer(&s, agent);
    queueOffered = true;
    return true;
  };
  vyd_qmq_hdl_st_row h;
  DemandRequest* request = nullptr;
  while (!ended && VYD_GetQueueHandleStatus(&h, &request, queueName, qmgr) == 1) {
    vyd_qmapptop_row s;
    StartNode(&s, r);
    if (mode == 2 || mode == 4) VYD_FormatReturnData(4, &s, &h);
    for (const VYD_APP_CONN_STRUCT* node = list; node != nullptr && !ended; node = node->next) {
      if (h.pid > 0 && h.tid > 0) {
        if (node->row.pid != h.pid || node->row.tid != h.tid) continue;
        matched = true;
        ended = !offerPair(*node, s);
        break;  // the next handle
      }
      if (h.pid <= 0 && h.tid <= 0 && MainframeHandleOf(h, node->row)) {
        matched = true;
        ended = !offerPair(*node, s);
      }
    }
  }
  // A search that stopped early frees its inquiry.
  delete request;
  if (!queueOffered && !ended) OfferLoneQueueNode(r, queueName, mode == 2 ? connId : nullptr, agent, nullptr);
  return matched ? 1 : 0;
}
