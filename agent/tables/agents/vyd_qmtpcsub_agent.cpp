/*
 * Draws topic subscribers as rows of a node tree. The request's filters are read once into
 * members; each sample then settles which topic to ask for, runs the topic status inquiry and
 * writes subscriber and topic rows as replies arrive. Subscribers also join a linked list,
 * completed by follow-up inquiries for subscription, queue and connection, which is walked last
 * for destination and application rows. One row buffer serves all these steps, so a value left by
 * one step shows up in the next unless it is reset. The steps also share one node budget,
 * restarted with each sample.
 */
#include "tables/agents/vyd_qmtpcsub_agent.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/DemandRequest.h"
#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "foundation/UTF8Helpers.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetConnApp.h"
#include "requests/VYD_GetQueueInfo.h"
#include "requests/VYD_GetSubInfo.h"
#include "requests/VYD_GetTopicInfo.h"
#include "requests/VYD_TopicString.h"

RAS1_UNIT("vyd_qmtpcsub_agent");

namespace {

constexpr std::size_t kNodeIdLength = 40;
constexpr char kNoConnection[] = "000000000000000000000000000000000000000000000000";

// A subscription without an active connection shows 48 "0"; a blank or
// empty id is no connection either.
bool HasConnection(const char* connId) {
  return connId[0] != '\0' && connId[0] != ' ' && std::strncmp(connId, kNoConnection, 48) != 0;
}

// The local queue manager, or none named.
bool IsLocalManager(const char* destQmgr, const char* qmgr) {
  return destQmgr[0] == '\0' || std::strcmp(destQmgr, qmgr) == 0;
}

// Clears the subscriber columns of the shared row, so that topic, destination and application rows
// do not repeat the details of the subscriber handled before them. The number -1 stands for no
// value.
void BlankTexts(vyd_qmtpcsub_row& row) {
  PadColumn(row.subid, sizeof row.subid, nullptr);
  PadColumn(row.actconn, sizeof row.actconn, nullptr);
  PadColumn(row.subuser, sizeof row.subuser, nullptr);
  ZeroTimestamp(row.resmdttm);
  ZeroTimestamp(row.lmsgdttm);
  row.durable = -1;
  row.subtype = 0;
  row.nummsgs = -1;
}

}  // namespace

void vyd_qmtpcsub_agent::getNodeID(const char* text, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return;
  out[0] = '\0';
  unsigned char digest[VYD_TopicString::kIdBytes];
  const char* input = text != nullptr ? text : "";
  if (!VYD_Sha1Digest(input, std::strlen(input), digest)) return;
  char hex[kNodeIdLength + 1];
  VYD_HexToChars(hex, digest, static_cast<int>(kNodeIdLength), 20, 1);
  hex[kNodeIdLength] = '\0';
  // The copy is cut to the room given: a size of 41 takes all 40 characters, a size of 11 only the
  // first 10 and the terminator.
  const std::size_t n = size - 1 < kNodeIdLength ? size - 1 : kNodeIdLength;
  std::memcpy(out, hex, n);
  out[n] = '\0';
}

void vyd_qmtpcsub_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmtpcsub_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  bool limitSeen = false;
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (IsFilterOn(info, "UTOPICSTR")) {
      // Only an equality can name the topic to ask for; any other comparison on the topic string
      // is passed over here and never reaches the filter text either.
      if (info->compareCode != IntfOper_EQ) continue;
      topic_.TakeTopic(info, &groups);
    } else if (IsFilterOn(info, "TOPICID")) {
      topicId_.TakeEqual(info, &groups);
    } else if (IsFilterOn(info, "SUBID")) {
      subId_.TakeEqual(info, &groups);
    } else if (IsFilterOn(info, "MAXNODE")) {
      // Several limits: the smallest holds.
      std::int32_t value = 0;
      if (!TakeEqualInteger(info, &groups, &value)) continue;
      // The first limit replaces the default of 200 even when it is larger: 500 alone gives 500,
      // while 500 followed by 50 gives 50.
      if (!limitSeen || value < maxNode_) maxNode_ = value;
      limitSeen = true;
    } else {
      filterText_.Take(info);
    }
  }
  treeMode_ = topic_.count == 1 && topic_.narrowing;
  topic_.Finish();
  topicId_.Finish();
  filterText_.Finish();
  subId_.Finish();
}

void vyd_qmtpcsub_agent::TakeSampleDestructor() {
  RAS1_ENTRY("vyd_qmtpcsub_agent::TakeSampleDestructor");
  delete nodeSet_;
  nodeSet_ = nullptr;
}

bool vyd_qmtpcsub_agent::AddNode(vyd_qmtpcsub_row& row) {
  if (!BudgetAllows()) return false;
  AddData(reinterpret_cast<char*>(&row), 1);
  // Only a positive budget is spent, so -1, which means no limit, stays -1 however many nodes are
  // added.
  if (budget_ > 0) --budget_;
  return true;
}

void vyd_qmtpcsub_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmtpcsub_agent::TakeSample");
  // The one topic predicate carried no value: nothing to draw.
  if (treeMode_ && !topic_.IsSet() && !topicId_.IsSet() && !filterText_.IsSet()) return;
  // A filter text or topic string too long to carry selects no node.
  if (filterText_.Refused() || topic_.Refused()) return;
  SampleTimer timer;
  delete nodeSet_;
  // The set starts empty for each sample, otherwise topics drawn last time would be missing now.
  // If it cannot be allocated, the sample still runs, but addTopicNode no longer recognizes
  // repeated topics.
  nodeSet_ = new (std::nothrow) std::set<std::string>();
  budget_ = maxNode_;
  SubscriberInfo* first = nullptr;
  SubscriberInfo* last = nullptr;
  char qmgr[49];
  qmgr[0] = '\0';
  if (origin_ != nullptr && BudgetAllows()) {
    // Made a terminated text because IsLocalManager compares it as a string with the destination
    // manager of each subscription.
    ColumnText(origin_->QMgrName(), 48, qmgr, sizeof qmgr);
    vyd_qmtpcsub_row row;
    std::memset(&row, 0, sizeof row);
    row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
    PadColumn(row.topicid, sizeof row.topicid, topicId_.value);
    row.maxnode = maxNode_;
    row.status = 0;
    // A limit inside the filter text replaces the one read earlier and stays for later samples.
    // The budget was already set from the old limit, so it has to be set again.
    if (LimitFromFilterText(filterText_.value, &maxNode_)) budget_ = maxNode_;
    // Every topic for a subscription id, or for topics named in a way that
    // cannot narrow the inquiry (those below the first level would be
    // lost); else the first level of the tree.
    if (!topic_.IsSet() && !topicId_.IsSet() && !filterText_.IsSet())
      topic_.Set(topic_.TreeToAsk(subId_.IsSet()));

    // A topic id that names no known topic asks for nothing, whatever topic
    // string or filter text stands beside it: asked in its place, they would
    // answer other topics (an empty string every one), each row then
    // carrying that id.
    const std::optional<std::string> asked = TopicToAsk(topicId_.value, topic_.value);
    // Without a topic the loop below is never entered, so no inquiry is started and no node is
    // drawn.
    const bool namesTopic = asked.has_value();
    std::vector<char> topic(kPubSubTopicCapacity + 1, '\0');
    if (asked) std::strncpy(topic.data(), asked->c_str(), kPubSubTopicCapacity);
    char rootId[kNodeIdLength + 1] = "";
    // In tree mode the root is drawn before the inquiry, so the topic appears even when it has no
    // subscriber, and its id is ready as the parent of each subscriber.
    if (namesTopic && treeMode_) {
      getNodeID(topic.data(), rootId, sizeof rootId);
      addTopicNode(row, topic.data(), rootId);
    }

    DemandRequest* request = nullptr;
    while (namesTopic &&
           VYD_GetTopicStatusInfo2(&row, &request, topic.data(), subId_.IsSet() ? subId_.value : nullptr,
                                   origin_->QMgrName(), statusType_, filterText_.value, maxNode_) != 0) {
      std::vector<char> subTopic(sizeof row.utopicstr + 1, '\0');
      char nodeId[kNodeIdLength + 1];
      if (treeMode_) {
        // Every subscriber hangs below the one root, whatever topic string its own reply carries.
        std::memcpy(nodeId, rootId, sizeof nodeId);
        std::strncpy(subTopic.data(), topic.data(), sizeof row.utopicstr);
      } else {
        ColumnText(row.utopicstr, sizeof row.utopicstr, subTopic.data(), subTopic.size());
        // The id in the reply is preferred; only when it is blank is one computed from the topic
        // string. It must be saved here, because the topic id column is overwritten with the
        // requested id before the row is added.
        if (row.topicid[0] != ' ') {
          std::memcpy(nodeId, row.topicid, kNodeIdLength);
          nodeId[kNodeIdLength] = '\0';
        } else {
          getNodeID(subTopic.data(), nodeId, sizeof nodeId);
        }
      }
      // This is the same id that addTopicNode writes as the node id of the topic, which is what
      // joins the subscriber to it.
      PadColumn(row.parentid, sizeof row.parentid, nodeId);

      auto* entry = new (std::nothrow) SubscriberInfo();
      if (entry == nullptr) {
        if (g_log != nullptr) g_log->LogMessage(3, "SubscriberInfo");
        // The subscriber is left out, but the loop goes on so that the inquiry still runs to its
        // end.
        continue;
      }
      ColumnText(row.subid, sizeof row.subid, entry->subId, sizeof entry->subId);
      ColumnText(row.actconn, sizeof row.actconn, entry->connId, sizeof entry->connId);
      (last != nullptr ? last->next : first) = entry;
      last = entry;
      char name[49] = "";
      getSubInfo(*entry, name, sizeof name, qmgr);
      // The subscription's name labels the node; without one, the subscription id does.
      if (StartsWithText(name)) {
        PadColumn(row.nodename, sizeof row.nodename, name);
      } else {
        Utf8Column(row.nodename, sizeof row.nodename, entry->subId, origin_->CCSID());
      }
      if (RAS1_FLAGS() & RAS1_DETAIL)
        RAS1_PRINTF("subid=%s, qname=%s, qDestQmgr=%s, appConn=%s, appTag=%s, topicID=%s.", entry->subId,
                    entry->destQueue, entry->destQmgr, entry->connId, entry->appTag, "");
      if (BudgetAllows()) {
        if (treeMode_) PadUtf8Column(row.utopicstr, sizeof row.utopicstr, topic_.value);
        PadColumn(row.topicid, sizeof row.topicid, topicId_.value);
        AddNode(row);
      }
      // Outside tree mode each topic's node follows its first subscriber.
      addTopicNode(row, subTopic.data(), nodeId);
    }
    // Children come after all subscribers, so topics and subscribers use the budget first. With
    // MAXNODE 3 in tree mode, the root and two subscribers spend it all and no destination or
    // application is drawn.
    if (first != nullptr && BudgetAllows()) addChildNode(row, first, qmgr);
  }
  while (first != nullptr) {
    SubscriberInfo* next = first->next;
    delete first;
    first = next;
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd84agt takesample costs %.2f seconds\n", timer.Seconds());
}

void vyd_qmtpcsub_agent::addTopicNode(vyd_qmtpcsub_row& row, const char* topic, const char* nodeId) {
  if (nodeId[0] != '\0' && nodeId[0] != ' ' && nodeSet_ != nullptr) {
    // A failed insert means the topic is already drawn. In tree mode this makes the call after
    // each subscriber return at once, since the root's id went in first. A blank or empty id
    // cannot be compared and skips the check.
    if (!nodeSet_->insert(std::string(nodeId, strnlen(nodeId, kNodeIdLength))).second) return;
  }
  PadUtf8Column(row.utopicstr, sizeof row.utopicstr, treeMode_ ? topic_.value : topic);
  PadColumn(row.nodeid, sizeof row.nodeid, nullptr);
  PadColumn(row.parentid, sizeof row.parentid, nullptr);
  PadColumn(row.nodetype, sizeof row.nodetype, nullptr);
  PadColumn(row.conntype, sizeof row.conntype, nullptr);
  BlankTexts(row);
  row.qpctfull = -1;
  row.qdepthrpct = -1;
  if (subId_.IsSet()) PadColumn(row.subid, sizeof row.subid, subId_.value);
  // A long topic shows its end, where topics differ.
  const std::size_t length = std::strlen(topic);
  if (length <= sizeof row.nodename) {
    PadColumn(row.nodename, sizeof row.nodename, topic);
  } else {
    PadColumn(row.nodename, sizeof row.nodename, "...");
    // The end starts with a whole character.
    const int from = UTF8TailOffset(topic, static_cast<int>(length), 45);
    // The three dots and at most 45 bytes fill 48. For a topic of 60 single-byte characters the
    // copy starts at offset 15 and takes the last 45.
    std::memcpy(row.nodename + 3, topic + from, length - static_cast<std::size_t>(from));
  }
  PadColumn(row.nodetype, sizeof row.nodetype, "vyd.TopicNode");
  std::memcpy(row.nodeid, nodeId, strnlen(nodeId, kNodeIdLength));
  AddNode(row);
}

// Needs a non-null origin_ and an entry whose subId and connId are already filled. If the
// subscription has several replies, the last one decides the name and destination.
void vyd_qmtpcsub_agent::getSubInfo(SubscriberInfo& entry, char* name, std::size_t nameSize, const char* qmgr) {
  name[0] = '\0';
  vyd_qmsubdef_row sub;
  std::memset(&sub, 0, sizeof sub);
  DemandRequest* request = nullptr;
  while (VYD_GetSubInfo(&sub, &request, "", entry.subId, "", -1, "", origin_->QMgrName(), "", "", budget_) != 0) {
    char subName[sizeof sub.usubname + 1];
    ColumnText(sub.usubname, sizeof sub.usubname, subName, sizeof subName);
    const std::size_t length = std::strlen(subName);
    if (length > 48) {
      // The beginning ends with a whole character.
      std::memcpy(subName + UTF8HeadLength(subName, static_cast<int>(length), 45), "...", 4);
    }
    const std::size_t n = std::strlen(subName) < nameSize - 1 ? std::strlen(subName) : nameSize - 1;
    std::memcpy(name, subName, n);
    name[n] = '\0';
    ColumnText(sub.destqmgr, sizeof sub.destqmgr, entry.destQmgr, sizeof entry.destQmgr);
    ColumnText(sub.dest, sizeof sub.dest, entry.destQueue, sizeof entry.destQueue);
    // A queue on another manager is not asked about, so its entry keeps the defaults: fill and
    // depth limit -1, queue type 1.
    if (IsLocalManager(entry.destQmgr, qmgr) && entry.destQueue[0] != '\0') {
      vyd_qmq_data_row queue;
      std::memset(&queue, 0, sizeof queue);
      DemandRequest* queueRequest = nullptr;
      bool firstReply = true;
      while (VYD_GetQueueInfo(&queue, &queueRequest, entry.destQueue, origin_->QMgrName(), 0, nullptr) != 0) {
        // A local queue of that name wins over any other reply.
        if (!firstReply && queue.qtype != 1) continue;
        firstReply = false;
        entry.queueFill = queue.qpctfull;
        entry.depthLimit = queue.qdepthrpct;
        entry.queueType = queue.qtype;
      }
    }
  }
  if (!HasConnection(entry.connId)) return;
  VYD_ConnRow connection;
  std::memset(&connection, 0, sizeof connection);
  DemandRequest* connRequest = nullptr;
  std::int32_t kind = 5;
  bool haveTag = false;
  while (VYD_GetConnAppbyConnId(&connection, &connRequest, origin_->QMgrName(), entry.connId, &kind) != 0) {
    // The first connection reply supplies the application tag; the others are read only to finish
    // the inquiry.
    if (haveTag || kind != kConnReply) continue;
    ColumnText(connection.app.appltag, sizeof connection.app.appltag, entry.appTag, sizeof entry.appTag);
    haveTag = true;
  }
}

void vyd_qmtpcsub_agent::addChildNode(vyd_qmtpcsub_row& row, const SubscriberInfo* first, const char* qmgr) {
  PadUtf8Column(row.utopicstr, sizeof row.utopicstr, treeMode_ ? topic_.value : nullptr);
  PadColumn(row.topicid, sizeof row.topicid, topicId_.value);
  PadColumn(row.parentid, sizeof row.parentid, nullptr);
  BlankTexts(row);
  if (subId_.IsSet()) PadColumn(row.subid, sizeof row.subid, subId_.value);
  // A destination shared by several subscribers is drawn under each but
  // counts as one node.
  std::set<std::string> destinations;
  const int ccsid = origin_->CCSID();
  for (const SubscriberInfo* e = first; e != nullptr; e = e->next) {
    PadColumn(row.nodeid, sizeof row.nodeid, nullptr);
    PadColumn(row.nodename, sizeof row.nodename, nullptr);
    PadColumn(row.qmname, sizeof row.qmname, nullptr);
    PadColumn(row.nodetype, sizeof row.nodetype, nullptr);
    PadColumn(row.conntype, sizeof row.conntype, nullptr);
    row.qpctfull = row.qdepthrpct = -1;
    // A child never hangs below the subscriber before it.
    PadColumn(row.parentid, sizeof row.parentid, e->subId);

    // Destination node.
    if (e->destQueue[0] != '\0') Utf8Column(row.nodename, sizeof row.nodename, e->destQueue, ccsid);
    // The key identifies the destination. A remote one gets the manager's name added, so ORDERS
    // here and ORDERS@QM2 become two nodes, while subscribers sharing a queue get the same node
    // id.
    std::string key = e->destQueue;
    PadColumn(row.conntype, sizeof row.conntype, "vyd.DestinationConn");
    if (IsLocalManager(e->destQmgr, qmgr)) {
      if (e->destQueue[0] != '\0') {
        row.qpctfull = e->queueFill;
        row.qdepthrpct = e->depthLimit;
      }
      PadColumn(row.nodetype, sizeof row.nodetype, "vyd.LocalDestinationNode");
      PadColumn(row.qmname, sizeof row.qmname, qmgr);
    } else {
      if (!key.empty()) key += std::string("@") + e->destQmgr;
      PadColumn(row.nodetype, sizeof row.nodetype, "vyd.RemoteDestinationNode");
      PadColumn(row.qmname, sizeof row.qmname, e->destQmgr);
    }
    if (!key.empty()) {
      char id[kNodeIdLength + 1];
      getNodeID(key.c_str(), id, sizeof id);
      PadColumn(row.nodeid, sizeof row.nodeid, id);
    }
    // Has to follow the choice between local and remote above, because it overrides the node type
    // set there.
    if (e->queueType != 1) {
      // A queue of another type (alias, remote, ...) is drawn as remote.
      PadColumn(row.nodetype, sizeof row.nodetype, "vyd.RemoteDestinationNode");
      row.qdepthrpct = -1;
    }
    if (BudgetAllows()) {
      // AddNode would charge every row. Here only a new key is charged: with 5 nodes left, two
      // subscribers on one queue add two rows and leave 4.
      AddData(reinterpret_cast<char*>(&row), 1);
      if (destinations.insert(key).second && budget_ > 0) --budget_;
    }

    // Application node.
    if (!HasConnection(e->connId)) continue;
    // The parent id is still the subscriber's, so the application becomes a sibling of the
    // destination, not its child.
    PadColumn(row.nodeid, sizeof row.nodeid, e->connId);
    PadColumn(row.nodename, sizeof row.nodename, nullptr);
    PadColumn(row.nodetype, sizeof row.nodetype, "vyd.ApplicationNode");
    PadColumn(row.conntype, sizeof row.conntype, "vyd.ApplicationConn");
    PadColumn(row.qmname, sizeof row.qmname, qmgr);
    // The fill and depth limit belong to the destination row just written and must not carry over
    // to the application.
    row.qpctfull = row.qdepthrpct = -1;
    if (e->appTag[0] != '\0') Utf8Column(row.nodename, sizeof row.nodename, e->appTag, ccsid);
    AddNode(row);
  }
}
