// QMCHANS: the current statistics of the monitored channels, one row per
// channel instance the channel statistics history reports, with the values
// of the instance's newest status sample, or fixed no-status values when it
// has none. First-n and last-n answers go through the ring buffer.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmchans.h"

class VYD_Originnode_Data;
struct VYD_GetChannelStatistics_Data;
struct VYD_ChanStats;

class vyd_qmchans_agent : public vyd_qmchans_base {
 public:
  vyd_qmchans_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmchans_agent() override;
  void TakeSample() override;

  // The columns of the instance's record (keys, type, transport, and the
  // queue-sharing-group columns by platform).
  static void FillRecord(vyd_qmchans_row& row, const VYD_GetChannelStatistics_Data& record, std::int32_t platform);
  // The columns of one status sample, or the no-status values when the
  // record has no status or `sample` is null.
  static void FillSample(vyd_qmchans_row& row, const VYD_GetChannelStatistics_Data& record,
                         const VYD_ChanStats* sample);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  int firstN_ = 0;                         // row limit of a first-n request; 0 = none
  int lastN_ = 0;                          // row limit of a last-n request; 0 = none
};
