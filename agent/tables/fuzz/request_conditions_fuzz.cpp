// Fuzz target: the conditions of a request (outside input: attribute, compare
// code, group start and any value of any length) as the message-action,
// command and message-statistics agents read them and act on them without
// a queue manager. Fields must stay within their bounds, whatever the value
// lengths and prefixes say.
//
// Input: a table selector byte, then conditions of
//   attribute selector (1 byte), compare code (1), group start (1),
//   value length (2, little-endian, at most 1024), value bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/VYD_FindOriginNode.h"
#include "engine/VYD_Originnode_Data.h"
#include "tables/agents/vyd_qmcommand_agent.h"
#include "tables/agents/vyd_qmmsg_del_agent.h"
#include "tables/agents/vyd_qmmsg_ret_agent.h"
#include "tables/agents/vyd_qmmsg_stat_agent.h"
#include "vog/RequestDetail.h"

namespace {

const char* const kTables[] = {"QMMSG_DEL", "QMMSG_RET", "QMCOMMAND", "QMMSG_STAT"};
const char* const kAttributes[] = {"QNAME",  "MSGID",   "CORRELID", "ZBMD_CRC", "JYXUID", "PARMA",
                                   "COMMAND", "USERID", "GROUPMECH", "LATENCY", "REQTYPE", "MSGOLD",
                                   "QNAME "};
const char* const kParmaPrefixes[] = {"REALUID:", "FWDQNAME:", "FWDQMGR:", "ACTTYPE:", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VYD_Originnode_Data* origin = [] {
    auto* o = new VYD_Originnode_Data("QM1", "host", 11, 1, 437);
    VYD_SetOriginNode(o);
    return o;
  }();
  (void)origin;
  if (size < 1 || size > 0x10000) return 0;
  RequestDetail request;
  request.table = kTables[data[0] % 4];
  std::size_t at = 1;
  while (at + 5 <= size) {
    RequestCondition c;
    const std::size_t a = data[at] % (sizeof kAttributes / sizeof kAttributes[0]);
    c.attribute = kAttributes[a];
    c.oper = static_cast<_IntfOper>(1 + data[at + 1] % 6);
    c.startsGroup = (data[at + 2] & 1) != 0;
    std::size_t length = static_cast<std::size_t>(data[at + 3]) | (static_cast<std::size_t>(data[at + 4]) << 8);
    if (length > 1024) length = 1024;
    at += 5;
    if (length > size - at) length = size - at;
    std::string value(reinterpret_cast<const char*>(data + at), length);
    at += length;
    // PARMA values mostly carry one of the prefixes the agents look for.
    if (c.attribute == "PARMA" && !value.empty()) value = kParmaPrefixes[static_cast<unsigned char>(value[0]) % 5] + value.substr(1);
    c.value = value;
    request.conditions.push_back(c);
  }

  wygoz* agent = nullptr;
  switch (data[0] % 4) {
    case 0: agent = new vyd_qmmsg_del_agent(&request, nullptr, nullptr); break;
    case 1: agent = new vyd_qmmsg_ret_agent(&request, nullptr, nullptr); break;
    case 2: agent = new vyd_qmcommand_agent(&request, nullptr, nullptr); break;
    default: agent = new vyd_qmmsg_stat_agent(&request, nullptr, nullptr); break;
  }
  agent->TakeSample();
  agent->ClearCount();
  delete agent;
  return 0;
}
