/*
 * Derives the names of one agent instance by plain string building, without touching files or the
 * registry. A service name yields the task, and the task then goes into the registry key, the
 * executable paths and the environment-path values. Nothing here rejects a bad task while building
 * a name, so callers check it with IsUsableTask first.
 */
#include "launcher/InstanceNames.h"

#include <strings.h>

#include "foundation/SetEnvFromReg.h"

namespace launcher {

namespace {
const char kPrimary[] = "Primary";
}  // namespace

std::string TaskFromServiceName(const char* serviceName) {
  std::string name = serviceName ? serviceName : "";
  std::size_t underscore = name.find('_');
  // "SVC_" counts as having no task, while "SVC_A_B" gives "A_B".
  if (underscore == std::string::npos || underscore + 1 == name.size()) return kPrimary;
  return name.substr(underscore + 1);
}

bool IsPrimaryTask(const std::string& task) { return strcasecmp(task.c_str(), kPrimary) == 0; }

bool IsUsableTask(const std::string& task) {
  if (task.empty() || task == "." || task == "..") return false;
  // Unsigned, so bytes from 0x80 up are not taken for control characters.
  for (unsigned char c : task)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string InstanceEnvironmentKey(const std::string& task) {
  return std::string("VYD\\Ver701e\\") + task + "\\Environment";
}

// The leading :: reaches the global function; without it this one would call itself.
std::string AgentDirectory(const std::string& vydPath) { return ::AgentDirectory(vydPath); }

const char* AgentBaseName(bool remote) { return remote ? "evydremote" : "evydlocal"; }

AgentExecutables AgentExecutableNames(const std::string& task, bool remote, const char* vydPath) {
  std::string dir = vydPath ? AgentDirectory(vydPath) : std::string();
  std::string base = AgentBaseName(remote);
  AgentExecutables names;
  names.shared = ExplicitProgramPath(dir + base + ".exe");
  names.instance = IsPrimaryTask(task) ? names.shared : ExplicitProgramPath(dir + base + "_" + task + ".exe");
  return names;
}

std::string AgentEnvPathName(const std::string& task, bool remote) {
  return std::string(AgentBaseName(remote)) + "_" + task;
}

std::string LauncherEnvPathName(const std::string& task) { return "EVYDAGENT_" + task; }

std::string ExplicitProgramPath(const std::string& path) {
  if (path.find('/') != std::string::npos) return path;
  return "./" + path;
}

}  // namespace launcher
