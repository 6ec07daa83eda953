// Opt-in start of the built-in installation for programs that cannot call
// the control API themselves (the agent program in the demo).
//
// Environment:
//   VYD_ZBM_BUILTIN=1        the first ZBCONN of the process starts the
//                            installation (registry work path, else the
//                            sample) in-process, with its command servers;
//   VYD_ZBM_BUILTIN=<path>   the same from that ZBS.INI file, or from
//                            <path>/ZBS.INI when it names a directory;
//   VYD_ZBM_WORKLOAD=1       with the above, a background thread puts and
//                            gets a few messages on the local queues
//                            APP.IN, APP.OUT and APP.SMALL of the default
//                            queue manager every VYD_ZBM_WORKLOAD_INTERVAL
//                            seconds (default 5), so depths and counts move.
// Unset, empty or "0": nothing happens. Tests leave both unset.
#pragma once

#include <string>

namespace zbm {

// Reads the settings above and starts what they ask for, at most once per
// process: at the first call that finds VYD_ZBM_BUILTIN set. Called by ZBCONN for callers
// other than the queue manager's own threads. A failed start is written to
// standard error once; ZBCONN then answers as it would without it.
void AutoStartFromEnvironment();

// What the settings would start, for tests: "" for nothing, "sample" or
// "registry" for the value 1, else the ZBS.INI path taken.
std::string AutoStartSource(const char* builtinSetting);

// The workload thread on `qmgr` (empty: the default queue manager), putting
// and getting every `intervalMs`; for tests. Stops with StopWorkload (also
// at process exit). Returns false when one runs already.
bool StartWorkload(const std::string& qmgr, int intervalMs);
void StopWorkload();
// Messages put and got by the workload so far.
long WorkloadPuts();
long WorkloadGets();

}  // namespace zbm
