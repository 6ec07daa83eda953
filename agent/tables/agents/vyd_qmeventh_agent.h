// QMEVENTH: the event log of the monitored queue manager, read from the
// agent's history file "QMEVENTH". A sample passes, in file order, the first
// row of every logged event of this origin node whose time lies within the
// request's EVDAT_TIME bounds (both inclusive); the framework's filter then
// applies the conditions exactly.
#pragma once

#include "tables/gen/vyd_qmeventh.h"

class VYD_Originnode_Data;

class vyd_qmeventh_agent : public vyd_qmeventh_base {
 public:
  vyd_qmeventh_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmeventh_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // origin node, historical test, time bounds
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  bool collect_ = true;                    // false for the historical collection
  char lower_[17] = {0};                   // EVDAT_TIME lower bound, 16 characters
  // Upper bound; none when the request gave none, so a request that stays
  // open keeps seeing the events logged since it opened, and events stamped
  // after a clock that was set back are still shown.
  char upper_[17] = {0};
};
