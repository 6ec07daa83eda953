// QMCH_DEF: the full definition of channels, one row per attribute. For each
// channel and cluster queue-manager entry a live inquiry returns, a fixed
// table of 75 attribute descriptors is walked and every attribute that
// applies to the record's channel type (and transport) becomes a row with
// its number, its value as text and, when enumerated, its enumeration name.
#pragma once

#include <cstdint>
#include <functional>

#include "tables/gen/vyd_qmch_def.h"

class VYD_Originnode_Data;
struct VYD_GetChannelDetails_Data;

class vyd_qmch_def_agent : public vyd_qmch_def_base {
 public:
  vyd_qmch_def_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmch_def_agent() override;
  void TakeSample() override;

  // Number of attribute descriptors.
  static constexpr int kDescriptors = 75;
  // Whether descriptor `index` (0..74) applies to a record of this channel
  // type, transport type and queue-manager definition type.
  static bool Applies(int index, std::int32_t channelType, std::int32_t transportType,
                      std::int32_t definitionType);
  // The attribute number of descriptor `index`.
  static int AttributeOf(int index);
  // The rows of one record, one per applying attribute (a list attribute
  // longer than the value column gives several): `row` keeps its other
  // columns, and `emit` gets it once per attribute row. `ccsid` is the
  // queue manager's, for the UTF-8 value.
  static void RecordRows(const VYD_GetChannelDetails_Data& record, int ccsid, vyd_qmch_def_row& row,
                         const std::function<void(vyd_qmch_def_row&)>& emit);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  // False when the record filter of the request skips the record.
  bool Selected(const VYD_GetChannelDetails_Data& record) const;
  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char chname_[21] = {0};                  // "CHNAME"; "*" once a sample asked for all
  char cluster_[49] = {0};                 // "CLUSTER"; narrows only with a cluster queue manager
  char clusqmgr_[49] = {0};                // "CLUSQMGR"
  std::int32_t chltype_ = 0;               // "CHLTYPE"; 0 = any
  int inquiryType_ = 0;                    // 0 both inquiries, 1 channels, 2 cluster entries
};
