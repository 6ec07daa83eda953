// Fuzz target: the event message QMEV_DET puts back together from the event
// log (a file outside input can change) and walks parameter by parameter.
// Every row must come from inside the message, whatever its structures
// claim: group counts, string lengths, list counts, UTF-8 cuts.
#include <cstdint>
#include <cstring>

#include "tables/agents/vyd_qmev_det_agent.h"
#include "vog/RequestDetail.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/ZBMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RequestDetail* request = [] {
    auto* r = new RequestDetail();
    r->table = "QMEV_DET";
    r->application = "VYD";
    return r;
  }();
  static vyd_qmev_det_agent* agent = new vyd_qmev_det_agent(request, nullptr, nullptr);
  if (size > 0x80000) return 0;
  ZBMessage raw(data, static_cast<std::int32_t>(size));
  PCFMessage message(raw);
  if (!message.HasHeader()) return 0;
  vyd_qmev_det_row row;
  std::memset(&row, 0, sizeof row);
  agent->ParseEventDetails(row, message);
  agent->ClearCount();
  return 0;
}
