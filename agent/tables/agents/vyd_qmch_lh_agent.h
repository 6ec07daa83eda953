// QMCH_LH: the long statistics history of channel instances. The framework's
// historical collection gets one row per instance that totals the samples
// not yet handed over (and those rows go to the table's history file); every
// other request reads the stored rows of one named channel back, within a
// time window, optionally narrowed by connection and job name.
#pragma once

#include "tables/gen/vyd_qmch_lh.h"

class VYD_Originnode_Data;
struct vyd_qmch_sh_row;

class vyd_qmch_lh_agent : public vyd_qmch_lh_base {
 public:
  vyd_qmch_lh_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmch_lh_agent() override;
  void TakeSample() override;

  // A short-history row as a long-history row: the same columns, with the
  // interval as text inserted after the interval. The origin columns come
  // along.
  static void FromShortHistory(vyd_qmch_lh_row& row, const vyd_qmch_sh_row& shortRow);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  // Ordinary requests: the stored rows of the history file.
  void ReadHistory();
  // The framework's historical collection: the totals of every instance,
  // also appended to the history file.
  void CollectHistory();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  bool history_ = true;                    // false for the framework's historical collection
  char chname_[21] = {0};                  // channel pre-filter; required to read the history
  char chconnam_[265] = {0};               // connection pre-filter; empty = any
  char mcajobnm_[29] = {0};                // job pre-filter; empty = any
  char lower_[17] = {0};                   // lower time bound (framework timestamp)
  char upper_[17] = {0};                   // upper time bound; none when the request gave none
};
