// QMQ_HDL_ST: the handles applications hold open on queues, one row per
// handle, from a fresh handle-status inquiry each sample.
#pragma once

#include "tables/gen/vyd_qmq_hdl_st.h"

class VYD_Originnode_Data;

class vyd_qmq_hdl_st_agent : public vyd_qmq_hdl_st_base {
 public:
  vyd_qmq_hdl_st_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmq_hdl_st_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char qname_[49] = {0};                   // empty: the inquiry names "*"
};
