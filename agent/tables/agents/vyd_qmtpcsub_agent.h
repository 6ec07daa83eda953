// QMTPCSUB: the subscribers of topics as a tree for a topology view. Each
// row is one node with the edge to its parent: topic nodes, subscriber nodes
// below their topic, and destination and application nodes below their
// subscriber. A request naming exactly one topic string asks for that
// topic's tree (tree mode); otherwise every matching subscriber is listed
// with its topic node. MAXNODE bounds the nodes of one sample; the
// inquiries still run to their end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "tables/common/PubSubTableCommon.h"
#include "tables/gen/vyd_qmtpcsub.h"

class VYD_Originnode_Data;

class vyd_qmtpcsub_agent : public vyd_qmtpcsub_base {
 public:
  // One subscriber of a sample, in reply order.
  struct SubscriberInfo {
    char subId[49] = {0};
    char destQueue[49] = {0};
    char destQmgr[49] = {0};
    std::int32_t queueFill = -1;   // tenths of a percent
    std::int32_t depthLimit = -1;  // tenths of a percent
    std::int32_t queueType = 1;    // 1 local queue
    char connId[49] = {0};
    char appTag[29] = {0};
    SubscriberInfo* next = nullptr;
  };

  vyd_qmtpcsub_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmtpcsub_agent() override;
  void TakeSample() override;

  // The node id of the text (40 upper-case hexadecimal characters of its
  // SHA-1 digest) into `out`: at most size - 1 characters, terminated;
  // empty when the digest cannot be made.
  static void getNodeID(const char* text, char* out, std::size_t size);

  bool TreeMode() const { return treeMode_; }
  std::int32_t NodeLimit() const { return maxNode_; }

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  // Adds the topic node row unless the sample has that node already.
  void addTopicNode(vyd_qmtpcsub_row& row, const char* topic, const char* nodeId);
  // Completes the entry from its subscription, destination queue and
  // connection; returns the display name in `name` (nameSize bytes).
  void getSubInfo(SubscriberInfo& entry, char* name, std::size_t nameSize, const char* qmgr);
  // The destination and application rows of every entry.
  void addChildNode(vyd_qmtpcsub_row& row, const SubscriberInfo* first, const char* qmgr);
  // Adds the row when the budget allows and spends one node of it.
  bool AddNode(vyd_qmtpcsub_row& row);
  bool BudgetAllows() const { return LimitAllowsRows(budget_); }

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; null: no rows
  TopicStringFilter topic_;
  PubSubTextFilter<48> topicId_;
  PubSubTextFilter<48> subId_;
  PubSubFilterText filterText_;
  std::int32_t maxNode_ = 200;        // -1: no limit
  bool treeMode_ = false;             // exactly one UTOPICSTR predicate
  std::int32_t statusType_ = 1296;    // subscribers
  std::set<std::string>* nodeSet_ = nullptr;  // node ids of the last sample; owned
  std::int32_t budget_ = 0;           // nodes left in the running sample
};
