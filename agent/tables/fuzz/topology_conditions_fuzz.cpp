// Fuzz target: the conditions of a request, as users write them, read by
// the agents that let them choose what is inquired (QMAPPTOP and QMCONNOBJ).
// Whatever attribute, operator, function code or value length arrives, the
// agents keep within their fields.
//
// Input: the first byte picks the table; then one condition a line,
// "ATTRIBUTE<TAB>operator digit<TAB>function code digit<TAB>value".
#include <cstdint>
#include <string>

#include "tables/agents/vyd_qmapptop_agent.h"
#include "tables/agents/vyd_qmconnobj_agent.h"
#include "vog/RequestDetail.h"

namespace {

RequestCondition ParseLine(const std::string& line) {
  RequestCondition c;
  std::size_t a = line.find('\t');
  c.attribute = line.substr(0, a);
  if (a == std::string::npos) return c;
  std::size_t b = line.find('\t', a + 1);
  const std::string oper = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (!oper.empty() && oper[0] >= '1' && oper[0] <= '6') c.oper = static_cast<_IntfOper>(oper[0] - '0');
  if (b == std::string::npos) return c;
  std::size_t f = line.find('\t', b + 1);
  const std::string function = line.substr(b + 1, f == std::string::npos ? std::string::npos : f - b - 1);
  if (!function.empty() && function[0] >= '0' && function[0] <= '9') c.functionCode = function[0] - '0';
  if (f != std::string::npos) c.value = line.substr(f + 1);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x10000) return 0;
  RequestDetail request;
  const bool topology = (data[0] & 1) == 0;
  request.table = topology ? "QMAPPTOP" : "QMCONNOBJ";
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t start = 0;
  bool orNext = false;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line == "OR") {
      orNext = true;
    } else if (!line.empty()) {
      RequestCondition c = ParseLine(line);
      c.startsGroup = orNext;
      orNext = false;
      request.conditions.push_back(std::move(c));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // No origin node is registered: the objects read their conditions and a
  // sample ends at once.
  if (topology) {
    vyd_qmapptop_agent agent(&request, nullptr, nullptr);
    agent.TakeSample();
  } else {
    vyd_qmconnobj_agent agent(&request, nullptr, nullptr);
    agent.TakeSample();
  }
  return 0;
}
