// QMCHAN_ST: the current status of channel instances, one row per instance,
// from one live channel-status inquiry per sample for the channel a plain
// "CHNAME" equality names, or for all channels.
#pragma once

#include "tables/gen/vyd_qmchan_st.h"

class VYD_Originnode_Data;

class vyd_qmchan_st_agent : public vyd_qmchan_st_base {
 public:
  vyd_qmchan_st_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmchan_st_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char chname_[21] = {0};                  // channel asked for; "*" once asked for all
};
