// QMCHANNEL: the definitions of the channels the agent monitors, one row per
// entry of the monitored channel list (channels and cluster queue-manager
// entries), from the replies the collection cycle cached. A "CHTYPE"
// condition on 254 narrows the walk to the cluster entries or excludes them.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmchannel.h"

class VYD_Originnode_Data;
struct VYD_GetChannelDefinitions_Data;

class vyd_qmchannel_agent : public vyd_qmchannel_base {
 public:
  vyd_qmchannel_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmchannel_agent() override;
  void TakeSample() override;

  // Every column of a row but the origin columns, from one record.
  static void FillRow(vyd_qmchannel_row& row, const VYD_GetChannelDefinitions_Data& record,
                      const VYD_Originnode_Data& origin);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  int selection_ = 0;                      // 0 all entries, 1 no cluster entries, 2 only them
  int firstN_ = 0;                         // row limit of a first-n request; 0 = none
  int lastN_ = 0;                          // row limit of a last-n request; 0 = none
};
