// QMZBIMDET: the message counters of one accounting or statistics record (or
// of one queue of a queue record), one row per counter, picked by SAMPHDL and
// SAMPTYPE (0 ZB API accounting, 1 ZB API statistics, 2 queue accounting,
// 3 queue statistics).
// A historical collection request reads every record detail history has not
// taken, from both containers. The first failing insert ends the sample.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmzbimdet.h"

class VYD_Originnode_Data;

class vyd_qmzbimdet_agent : public vyd_qmzbimdet_base {
 public:
  vyd_qmzbimdet_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmzbimdet_agent() override;
  void TakeSample() override;
  // Inserts the accepted rows while no insert of this sample has failed;
  // returns the first failing status, 0 while none.
  unsigned AddData(char* rows, int count) override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  std::int32_t historical_ = 0;
  std::int32_t sampleHandle_ = 0;   // 0: none given
  std::int32_t sampleType_ = -1;    // -1: none given
  std::uint32_t insertStatus_ = 0;  // reset at the start of each sample
};
