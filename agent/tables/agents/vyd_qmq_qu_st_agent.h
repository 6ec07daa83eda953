// QMQ_QU_ST: the status of queues (depth, opens, uncommitted messages, age
// of the oldest message, last put and get) from a fresh queue-status
// inquiry each sample; without a queue name only queues holding messages.
#pragma once

#include "tables/gen/vyd_qmq_qu_st.h"

class VYD_Originnode_Data;

class vyd_qmq_qu_st_agent : public vyd_qmq_qu_st_base {
 public:
  vyd_qmq_qu_st_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmq_qu_st_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char qname_[49] = {0};                   // empty: the inquiry names "*"
  int allQueues_ = 1;                      // 1: no QNAME condition at all, only queues holding messages
};
