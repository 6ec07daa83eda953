// Process entry of vydlocal: console or service mode, the instance name,
// the agent thread and the service control handler.
#ifndef ENGINE_PROGRAM_VYDMAIN_H
#define ENGINE_PROGRAM_VYDMAIN_H

#include <cstddef>
#include <string>

#include "win/types.h"

class PZThread;

// The program's main: with no argument it asks the service dispatcher to
// run ServiceMain and returns 1 after the service stopped; when the
// dispatcher cannot be reached (a command-line start) and with any argument
// it runs the agent in the console and returns 0, or 1 when the agent could
// not run (no queue manager to monitor, its threads did not start; the
// service then stops with a service-specific error). Only one agent runs for an
// instance and command file: a start while another runs waits a while for
// it to end, and then does not start (the console run returns 1, the
// service stops with a service-specific error). A stop in that wait (the
// service's stop control, the launcher's WM_QUIT) ends the start at once.
int VYDMain(int argc, char** argv);

// Service main registered as "VYDServiceMain", and its control handler.
void ServiceMain(DWORD argc, char** argv);
void VYDHandlerFunction(DWORD control);

// The agent thread's routine; `context` is an AgentThreadContext. Returns 1.
int RunAgentAsThread(void* context);

// Says that this agent did not run, or stopped, because another agent of
// this system already runs as it would (its run lock or its node name):
// the process then ends with exit code 1, the service with its specific
// error 1, never as a normal end.
void NoteAnotherAgentRuns();

// Instance names. Console: the text after the first "_" of the program's
// base name, without a trailing ".exe" (any case); "Primary" when there is
// no "_" or nothing follows it. Service: the whole text after the first "_"
// of the service name, "Primary" when none.
std::string ConsoleInstanceName(const char* programName);
std::string ServiceInstanceName(const char* serviceName);

// The command file by the environment rule: VYDFILEPATH when set and not
// empty (unchanged, whether or not it exists); else VYDPATH with trailing
// blanks stripped and a "/" appended unless it ends in "/" or "\" (the
// process's VYDPATH is replaced by that text), followed by "zb.cfg" when it can be read, else "sample.txt"
// when it can be read. Writes at most size - 1 characters and returns 1;
// returns 0 (empty buffer) when there is none or the path would not fit.
// The agent thread itself takes the path whole, however long.
int FindCommandFile(char* buffer, std::size_t size);

// The agent thread of the running agent, null when none. Set, cleared and
// read (by the service handler) only by the entry code, under its lock.
extern PZThread* g_agentThread;

#endif  // ENGINE_PROGRAM_VYDMAIN_H
