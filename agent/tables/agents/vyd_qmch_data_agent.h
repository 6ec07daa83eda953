// QMCH_DATA: the main definition attributes of channels, one row per channel
// or cluster queue-manager entry, from a live inquiry at the moment of the
// request. A "CHTYPE" condition on 254 chooses which of the two inquiries
// (channels, cluster queue managers) run.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmch_data.h"

class VYD_Originnode_Data;

class vyd_qmch_data_agent : public vyd_qmch_data_base {
 public:
  vyd_qmch_data_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmch_data_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char chname_[21] = {0};                  // from a plain "CHNAME" equality; "*" once asked for all
  int selection_ = 0;                      // 0 both inquiries, 1 channels only, 2 cluster entries only
};
