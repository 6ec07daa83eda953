// Loads an agent instance's environment from the registry, and finds the
// command file by the rule the agent and its launcher share.
#pragma once

#include <string>

// Puts the REG_SZ and REG_EXPAND_SZ values (the latter expanded against the
// environment as it is at that moment) of every "Environment" key along
// `keyPath` (relative to HKEY_LOCAL_MACHINE\SOFTWARE\Morvish) into the
// process environment. The instance's own level is read first and the
// levels above it follow, so for a name set at several levels the level
// nearest SOFTWARE\Morvish wins; registry values replace inherited
// variables. Returns 0, or the RegistryKey status of the positioning that
// failed (8 for a key path that does not exist).
int SetEnvFromReg(const char* keyPath);

// The agent directory that a VYDPATH value names: trailing blanks removed
// (the first character always stays) and "/" appended unless the value ends
// in "/" or "\". An empty value gives "", as no value does: an empty
// variable names no directory (Windows keeps none), and taken for the
// current one it would make whatever lies there the agent's.
std::string AgentDirectory(const std::string& vydPath);

// The command file: VYDFILEPATH when set and not empty, used as it stands
// (whether or not it exists); else, with VYDPATH set and not empty, "zb.cfg"
// and then "sample.txt" in its agent directory when readable; else "".
// `*agentDir` (when given) gets that directory, "" without one. With
// `normaliseVydPath` a VYDPATH that was looked at is replaced in the
// environment by its agent directory, in the same step as it is read.
std::string FindAgentCommandFile(bool normaliseVydPath, std::string* agentDir = nullptr);
