// QMQ_LH: the long-term statistics history of queues. The framework's
// historical collection gets one row per queue totalling the samples not
// yet handed over (and the rows go to the table's history file); every
// other request reads that file back for one named queue within a time
// window. A request for an alias queue reads its base queue's rows and
// shows them under the alias's name.
#pragma once

#include "tables/gen/vyd_qmq_lh.h"

class VYD_Originnode_Data;

class vyd_qmq_lh_agent : public vyd_qmq_lh_base {
 public:
  vyd_qmq_lh_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmq_lh_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  void CollectHistory();         // the framework's historical collection
  void ReadHistory();            // every other request

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  int history_ = 1;                        // 0 for the historical collection
  char qname_[49] = {0};                   // queue pre-filter; empty = none
  char lower_[17] = {0};                   // time bounds, framework timestamps
  char upper_[17] = {0};
};
