// QMCH_SH: the short statistics history of channel instances: for each
// instance the request selects, a summary row, then one row per kept
// sample, newest first. Without a channel name every instance answers,
// each record copied and its rows added in turn under the queue-manager
// lock, so that a sample holds one instance's copy at a time however many
// instances run.
#pragma once

#include "tables/gen/vyd_qmch_sh.h"

class VYD_Originnode_Data;
struct VYD_GetChannelStatistics_Data;
struct VYD_ChanStats;

class vyd_qmch_sh_agent : public vyd_qmch_sh_base {
 public:
  vyd_qmch_sh_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmch_sh_agent() override;
  void TakeSample() override;

  // Fills the record and entry columns and the transfer rate and dates of
  // one row (the origin columns are the caller's).
  static void FillRow(vyd_qmch_sh_row& row, const VYD_GetChannelStatistics_Data& record,
                      const VYD_ChanStats& entry);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  // Every instance's history, one record at a time.
  void SampleAllInstances(vyd_qmch_sh_row& row);
  // One record's rows to AddData.
  void AddRecordRows(vyd_qmch_sh_row& row, const VYD_GetChannelStatistics_Data& record);

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char chname_[21] = {0};                  // channel pre-filter; empty = every channel
  char chconnam_[265] = {0};               // connection pre-filter; empty = any
  char mcajobnm_[29] = {0};                // job pre-filter; kept, the framework filters it
};
