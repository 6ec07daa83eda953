// QMQ_DEF: the definition of queues attribute by attribute, from a fresh
// inquiry each sample: one row per attribute that applies to the queue's
// type, its value as text (and UTF-8) and, for values with names, the
// column whose value texts describe it.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmq_def.h"

class VYD_Originnode_Data;
struct VYD_GetQueueDetails_Data;

class vyd_qmq_def_agent : public vyd_qmq_def_base {
 public:
  vyd_qmq_def_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmq_def_agent() override;
  void TakeSample() override;

  // 1 when `mask` holds the bit of the queue type (1 local, 2 model, 4
  // alias, 8 remote, 16 cluster), else 0; 0 for any other type.
  static int QueueTypeSelected(std::uint32_t mask, std::int32_t queueType);
  // The attribute numbers a queue of this type shows, in row order.
  static int AttributeNumbers(std::int32_t queueType, int* numbers, int capacity);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  // Whether the cluster selectors take the record.
  bool Selected(const VYD_GetQueueDetails_Data& record) const;
  void AddAttributeRows(vyd_qmq_def_row& row, const VYD_GetQueueDetails_Data& record);

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char qname_[49] = {0};                   // empty = all queues
  char cluster_[49] = {0};                 // empty = none
  char clusqmgr_[49] = {0};                // empty = none: cluster queues are skipped, unless
  bool anyClusqmgr_ = false;               // a CLUSQMGR condition names none: every queue is taken
};
