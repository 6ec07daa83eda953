// QMEVENTP: the pure events of the queue manager, pushed by the pure-event
// processor to every open request as they arrive. A sample gets no rows; the
// agent only tells the processor that a situation request opened or closed,
// so the processor knows whether anyone listens.
#pragma once

#include "tables/gen/vyd_qmeventp.h"

class vyd_qmeventp_agent : public vyd_qmeventp_base {
 public:
  vyd_qmeventp_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmeventp_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // announces the request
  void TakeSampleDestructor();   // announces its end

  // Whether the start was announced: the end is announced exactly then, even
  // when the processor came or went in between.
  bool announced_ = false;
};
