// Fuzz target: the escape command's text interpreter. Any text is run as a
// command against a queue manager; every answer must be one well-formed
// escape reply per text, and the queue manager must stay usable.
#include <cstdint>
#include <cstdlib>
#include <string>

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
  zbm::DefineObject("FUZZ.QM", zbm::ObjectKind::Channel, "CH1", {{1511, int32_t(1)}});
  zbm::DefineObject("FUZZ.QM", zbm::ObjectKind::Listener, "LSN1", {});
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  zbm::pcf::Message cmd;
  cmd.header.command = 38;
  cmd.params = {zbm::pcf::Param::Int(1017, 1),
                zbm::pcf::Param::Str(3014, std::string(reinterpret_cast<const char*>(data), size))};
  const auto replies = zbm::detail::ExecuteCommand("FUZZ.QM", cmd);
  Check(!replies.empty());
  for (const auto& r : replies) {
    Check(r.Find(1017) != nullptr && r.Find(3014) != nullptr);
    Check((r.header.compCode == 0) == (r.header.reason == 0));
  }
  // Whatever the text did, the queue manager still answers.
  zbm::pcf::Message ping;
  ping.header.command = 38;
  ping.params = {zbm::pcf::Param::Int(1017, 1), zbm::pcf::Param::Str(3014, "PING QMGR")};
  Check(zbm::detail::ExecuteCommand("FUZZ.QM", ping).size() == 1);
  return 0;
}
