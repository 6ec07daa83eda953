// Fuzz target: the trace settings (VYD_TRACE, RAS1_Configure). Any text
// either parses or changes nothing; either way the units' flags are then
// looked up, and lines and a dump are written (into the capture) for a unit
// named after the input's first item as well as for a fixed one.
//
// Input: the settings text, as VYD_TRACE holds it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "juv/ras1.h"

namespace {

RAS1_Unit g_fixed{"PZLock"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool captured = [] {
    RAS1_CaptureStart();
    return true;
  }();
  (void)captured;
  if (size > 16384) return 0;
  const std::string spec(reinterpret_cast<const char*>(data), size);
  RAS1_Configure("PZLock:0x51");
  const unsigned before = RAS1_Sync(g_fixed);
  const bool parsed = RAS1_Configure(spec.c_str());
  if (!parsed && RAS1_Sync(g_fixed) != before) std::abort();

  const std::string name = spec.substr(0, spec.find_first_of(":,"));
  RAS1_Unit named{name.c_str()};
  const unsigned flags = RAS1_Sync(named) | RAS1_Sync(g_fixed);
  if (flags & RAS1_DETAIL) RAS1_Printf(named, __LINE__, "spec %s", spec.c_str());
  if (flags & RAS1_FLOW) {
    RAS1_Scope scope(named, __LINE__, name.c_str());
  }
  RAS1_Dump(g_fixed, __LINE__, spec.data(), spec.size() < 64 ? spec.size() : 64, "spec");
  RAS1_CaptureReset();
  return 0;
}
