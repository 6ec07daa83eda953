// QMAN_DEF: the definition of the monitored queue manager, one row per
// parameter, from the manager record re-parsed from the last manager reply.
// Command level 110 reports the parameters of its release (the two version
// texts first, no configuration or command events); every other level the
// full list.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qman_def.h"

class VYD_GetManager_Data;
class VYD_Originnode_Data;

class vyd_qman_def_agent : public vyd_qman_def_base {
 public:
  vyd_qman_def_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qman_def_agent() override;
  void TakeSample() override;

  // The number of parameters each sample reports.
  static constexpr int kParameterCount = 68;
  // Group of a parameter id: 1, 2, 3, or 0 for ids outside every group.
  static std::int32_t GroupOf(std::int32_t id);
  // Fills the row of the index-th parameter (0 to kParameterCount - 1) of
  // the record's descriptor list.
  static void FillRow(vyd_qman_def_row& row, const VYD_Originnode_Data& origin, const VYD_GetManager_Data& record,
                      int index);

 private:
  void TakeSampleConstructor();
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
};
