// Fuzz target: the filters of a request as the publish/subscribe agents read
// them once, at construction. The input is a list of predicates (column,
// compare code, function code, value of any length and content, an integer
// column's value as text); every agent must keep its fields within their
// capacities and read integers only from values long enough to hold one.
#include <cstdint>
#include <string>
#include <vector>

#include "tables/agents/vyd_qmattr_agent.h"
#include "tables/agents/vyd_qmpubsub_agent.h"
#include "tables/agents/vyd_qmsubdef_agent.h"
#include "tables/agents/vyd_qmsubst_agent.h"
#include "tables/agents/vyd_qmtpcdef_agent.h"
#include "tables/agents/vyd_qmtpcpub_agent.h"
#include "tables/agents/vyd_qmtpcst_agent.h"
#include "tables/agents/vyd_qmtpcsub_agent.h"
#include "vog/RequestDetail.h"

namespace {

const char* const kColumns[] = {"USUBNAME", "SUBID",   "SUBTYPE",   "UTOPICSTR", "DEST",      "DESTQMGR",
                                "MAXROW",   "DESTEVENT", "PARMA",   "UQUERYSTR", "TPCNAME",   "TOPICID",
                                "MAXNODE",  "ATTR_TYPE", "ATTRUID", "PSTYPE"};

// Input: records of column index, compare code, function code, a 16-bit
// value length and the value bytes.
std::vector<RequestCondition> Conditions(const uint8_t* data, size_t size) {
  std::vector<RequestCondition> out;
  size_t at = 0;
  while (at + 5 <= size && out.size() < 64) {
    RequestCondition c;
    c.attribute = kColumns[data[at] % (sizeof kColumns / sizeof kColumns[0])];
    c.oper = static_cast<_IntfOper>(data[at + 1] % 8);
    c.functionCode = data[at + 2] % 9;
    c.startsGroup = (data[at + 2] & 0x80) != 0;
    size_t length = static_cast<size_t>(data[at + 3]) << 8 | data[at + 4];
    at += 5;
    if (length > size - at) length = size - at;
    c.value.assign(reinterpret_cast<const char*>(data + at), length);
    at += length;
    out.push_back(std::move(c));
  }
  return out;
}

template <typename Agent>
void Construct(RequestDetail& request, const char* table) {
  request.table = table;
  delete new Agent(&request, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x40000) return 0;
  RequestDetail request;
  request.application = "VYD";
  request.conditions = Conditions(data, size);
  Construct<vyd_qmsubdef_agent>(request, "QMSUBDEF");
  Construct<vyd_qmtpcsub_agent>(request, "QMTPCSUB");
  Construct<vyd_qmattr_agent>(request, "QMATTR");
  Construct<vyd_qmtpcst_agent>(request, "QMTPCST");
  Construct<vyd_qmtpcdef_agent>(request, "QMTPCDEF");
  Construct<vyd_qmtpcpub_agent>(request, "QMTPCPUB");
  Construct<vyd_qmsubst_agent>(request, "QMSUBST");
  Construct<vyd_qmpubsub_agent>(request, "QMPUBSUB");
  return 0;
}
