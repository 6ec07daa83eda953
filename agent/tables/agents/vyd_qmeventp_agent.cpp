#include "tables/agents/vyd_qmeventp_agent.h"

#include "history/VYD_PureEvents.h"
#include "juv/ras1.h"

RAS1_UNIT("vyd_qmeventp_agent");

void vyd_qmeventp_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmeventp_agent::TakeSampleConstructor");
  // Only situations count: a request without a name (or one the framework
  // blanks) is not listening for events.
  const char* situation = SituationName();
  if (g_pureEvents != nullptr && situation != nullptr && situation[0] != '\0' && situation[0] != ' ') {
    g_pureEvents->AddInstance();
    announced_ = true;
  }
}

void vyd_qmeventp_agent::TakeSampleDestructor() {
  RAS1_ENTRY("vyd_qmeventp_agent::TakeSampleDestructor");
  if (announced_ && g_pureEvents != nullptr) g_pureEvents->RemoveInstance();
}

void vyd_qmeventp_agent::TakeSample() { RAS1_ENTRY("vyd_qmeventp_agent::TakeSample"); }
