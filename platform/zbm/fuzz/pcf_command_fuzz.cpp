// Fuzz target: the command server's reading of PCF commands. Decodes the
// input in both byte orders; what decodes must encode back to a message that
// decodes the same, and is then run as a command against a queue manager.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zbm/control.h"
#include "zbm/internal.h"
#include "zbm/pcf.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Setup() {
  zbm::CreateQueueManager("FUZZ.QM");
  zbm::DefineLocalQueue("FUZZ.QM", "APP.IN", 10);
  zbm::DefineAliasQueue("FUZZ.QM", "APP.ALIAS", "APP.IN");
  zbm::DefineObject("FUZZ.QM", zbm::ObjectKind::Channel, "CH1", {{1511, int32_t(1)}});
  zbm::DefineObject("FUZZ.QM", zbm::ObjectKind::Namelist, "NL1", {{2020, std::vector<std::string>{"A", "B"}}});
  // A deep topic, so topic status inquiries match their wildcards against
  // a tree of many levels.
  zbm::DefineObject("FUZZ.QM", zbm::ObjectKind::Topic, "T1", {{2094, std::string("a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p")}});
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  // The queue manager's conversion of a message on a get with conversion,
  // both ways between a big-endian EBCDIC machine and ours; what it cannot
  // convert it must leave as it was.
  for (const char* format : {ZBFMT_ADMIN, ZBFMT_EVENT}) {
    const std::vector<uint8_t> in(data, data + size);
    std::vector<uint8_t> work = in;
    if (zbm::detail::ConvertData(work, format, 273, 500, 546, 1208) != 0) Check(work == in);
    work = in;
    if (zbm::detail::ConvertData(work, format, 546, 1208, 273, 1200) != 0) Check(work == in);
  }
  for (bool big : {false, true}) {
    zbm::pcf::Message m;
    if (!zbm::pcf::Decode(data, size, big, m)) continue;
    const auto again = zbm::pcf::Encode(m, big);
    zbm::pcf::Message m2;
    Check(zbm::pcf::Decode(again.data(), again.size(), big, m2));
    Check(zbm::pcf::Encode(m2, big) == again);
    for (auto& r : zbm::detail::ExecuteCommand("FUZZ.QM", m)) (void)zbm::pcf::Encode(r, big);
  }
  return 0;
}
