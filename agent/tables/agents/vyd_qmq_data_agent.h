// QMQ_DATA: the current data of queues from a fresh inquiry each sample,
// narrowed by the request's queue name and, when the request can only
// match queues holding messages, to those.
#pragma once

#include "tables/gen/vyd_qmq_data.h"

class VYD_Originnode_Data;

class vyd_qmq_data_agent : public vyd_qmq_data_base {
 public:
  vyd_qmq_data_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmq_data_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char qname_[49] = {0};                   // queue pre-filter; empty = all queues
  int nonEmptyOnly_ = 0;                   // 1: the request cannot match an empty queue
};
