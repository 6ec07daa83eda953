// The names the launcher derives for one agent instance (its task): the
// registry key of its environment, the agent directory, the agent
// executables and the environment-path values of the base-services library.
// Paths use "/" between directory and file; an executable path always names
// a directory (never a bare name that a search path could resolve).
#pragma once

#include <string>

namespace launcher {

// The task of a service: the text after the first "_" of the service name;
// "Primary" without "_", or when nothing follows it (so the task never
// differs from the instance name the agent derives itself).
std::string TaskFromServiceName(const char* serviceName);

// True for the task "Primary", in any letter case.
bool IsPrimaryTask(const std::string& task);

// False for a task that could not be part of a file or registry key name:
// one holding "/", "\", a control character, or "." or ".." alone.
bool IsUsableTask(const std::string& task);

// "VYD\Ver701e\<task>\Environment", relative to HKLM "SOFTWARE\Morvish".
std::string InstanceEnvironmentKey(const std::string& task);

// The agent directory from a VYDPATH value: trailing blanks removed (the
// first character always stays) and "/" appended unless the value ends in
// "/" or "\". An empty value gives "", as an unset one does (executables
// then come from the current directory; no command file is looked for).
std::string AgentDirectory(const std::string& vydPath);

// "evydremote" or "evydlocal".
const char* AgentBaseName(bool remote);

struct AgentExecutables {
  std::string shared;    // <dir><base>.exe
  std::string instance;  // the shared one for "Primary", else <dir><base>_<task>.exe
};

// The executables for `task`; `vydPath` null when VYDPATH is not set, in
// which case they are taken from the current directory ("./").
AgentExecutables AgentExecutableNames(const std::string& task, bool remote, const char* vydPath);

// Environment-path value names: "<base>_<task>" for the agent executable,
// "EVYDAGENT_<task>" for the launcher instance.
std::string AgentEnvPathName(const std::string& task, bool remote);
std::string LauncherEnvPathName(const std::string& task);

// `path` itself when it holds a "/", else "./" + path: a program path that
// no search-path lookup can turn into some other file.
std::string ExplicitProgramPath(const std::string& path);

}  // namespace launcher
