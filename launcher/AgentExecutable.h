// Choosing, and for an instance other than "Primary" preparing, the agent
// executable that the service starts.
#pragma once

#include <string>

// 0 when the queue manager's client is installed (the registry value
// "Local Clients\Windows NT Client" below HKLM
// "SOFTWARE\Vantrel\Ostrelle\CurrentVersion\Components" reads "Installed",
// any case); else the registry status, or a non-zero value for any other
// text or type.
int checkZBClient();

// Sets *executable to the instance's agent executable (see
// launcher::AgentExecutableNames; VYDPATH is read from the environment) and
// makes sure it exists: 0 when it does; -1 when the shared executable of
// "Primary" is missing; otherwise, for another task, it is copied from the
// shared one (the copy's errno on failure) and the task's environment path
// is copied (validateJUVpath). `executable` must not be null.
int validateAgentExec(const char* task, bool remote, std::string* executable);

// Copies the base-services library's environment path of the launcher
// instance (value "EVYDAGENT_<task>" below HKLM "SOFTWARE\Morvish\JUV_ENVPATH")
// to the instance's agent executable (value "<base>_<task>"). 0, or the
// registry status of the step that failed; 8 when out of memory.
int validateJUVpath(const char* task, bool remote);

namespace launcher {

// Copies the file `from` to `to` with its permission bits; the copy appears
// under its name only once it is complete, so a concurrent start never runs
// half a file. 0, or an errno value.
int CopyExecutable(const std::string& from, const std::string& to);

}  // namespace launcher
