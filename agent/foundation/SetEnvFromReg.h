// Loads an agent instance's environment from the registry.
#pragma once

// Puts the REG_SZ and REG_EXPAND_SZ values (the latter expanded against the
// environment as it is at that moment) of every "Environment" key along
// `keyPath` (relative to HKEY_LOCAL_MACHINE\SOFTWARE\Morvish) into the
// process environment. The instance's own level is read first and the
// levels above it follow, so for a name set at several levels the level
// nearest SOFTWARE\Morvish wins; registry values replace inherited
// variables. Returns 0, or the RegistryKey status of the positioning that
// failed (8 for a key path that does not exist).
int SetEnvFromReg(const char* keyPath);
