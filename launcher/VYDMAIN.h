// The launcher program vydagent: as a service it prepares one agent instance,
// runs the agent executable as a child process and stops it with the service;
// started with arguments it hands over to the agent executable at once.
#pragma once

#include <string>

#include "win/types.h"

// The program's entry. Without arguments it asks the service dispatcher to
// run ServiceMain as "VYDServiceMain" and returns 1 once the service has
// stopped. With arguments, or when the dispatcher cannot be reached, it
// replaces itself by "evydremote" (isRemote of the first argument) or
// "evydlocal", found in an absolute directory of the search path, with its
// argument vector unchanged; it returns -1 only when that fails.
// While the service runs, SIGTERM, SIGINT, SIGHUP (unless ignored on entry)
// and SIGQUIT stop it as the stop control does, so the agent never outlives
// the launcher; SIGPIPE is ignored, so a closed output fails writes only.
int VYDMAIN(int argc, char** argv);

// The service main; argv[0] is the service name, whose text after the first
// "_" is the task. Reports start pending, then running while the child
// lives, then stopped: exit code 0 after a clean end or a handled stop,
// 1066 with service-specific code 1 when no child could be created, 1066
// with the child's exit code when the child failed (non-zero exit, crash).
void ServiceMain(DWORD argc, char** argv);

// The control handler: a stop reports stop pending and has the service's
// thread post WM_QUIT to the child, wait for it, and end it after the stop
// wait. It never blocks the dispatcher. Other controls are ignored.
void VYDHandlerFunction(DWORD control);

namespace launcher {

// How long a stop waits for the child to end by itself before it is
// terminated (default 60,000 ms). For tests.
void SetAgentStopWait(DWORD milliseconds);

// The command file by the agent's rule (FindAgentCommandFile): VYDFILEPATH
// when set and not empty (whether or not it exists); else, with VYDPATH set
// and not empty, "zb.cfg" and then "sample.txt" in the agent directory when
// readable; else "".
std::string FindCommandFile();

// The first of <dir>/<name> and <dir>/<name>.exe that is an executable file,
// for the absolute directories of the search path `path` in order (empty and
// relative entries are passed over); "" when there is none.
std::string FindOnSearchPath(const std::string& name, const char* path);

}  // namespace launcher
