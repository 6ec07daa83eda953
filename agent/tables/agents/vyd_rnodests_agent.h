// RNODESTS: the agent's node-status row. The object holds its one row for
// its whole life; each sample sends it with the next sample number and the
// sample's time. Making and ending the object is the agent's view of
// connecting to and leaving the management server: both are logged, reported
// to the event log and switch the node-online flag the pure-event processor
// reads. SetOffline (tables/common/NodeStatus.h) sends the newest object's
// row marked offline when the agent stops.
#pragma once

#include "tables/gen/vyd_rnodests.h"

class vyd_rnodests_agent : public vyd_rnodests_base {
 public:
  vyd_rnodests_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_rnodests_agent() override;
  void TakeSample() override;

  // The largest WYGOZ_HEARTBEAT (minutes) taken: its interval in seconds
  // still fits an int.
  static constexpr int kMaxHeartbeatMinutes = 35791394;
  // WYGOZ_HEARTBEAT as minutes: 1 to kMaxHeartbeatMinutes, all decimal
  // digits; 0 for anything else (unset, empty, signs, text, overflow).
  static int ParseHeartbeat(const char* text);

 private:
  void TakeSampleConstructor();  // fills the row, announces the connection
  void TakeSampleDestructor();   // announces the disconnection

  vyd_rnodests_row row_{};  // the node row, sent by every sample and by SetOffline
};
