// Loading shared libraries (plug-ins) into the process.
#pragma once

// A loaded library; freed by ldap_unload_library.
struct LDAPModule {
  void* handle;
  LDAPModule* previous;  // for a caller that keeps every library it loaded
};

// The library's dlopen handle, or null (traced). A name with a directory in
// it must be a regular file: a FIFO, device or directory in its place is
// refused before the dynamic linker opens it, which would block on a FIFO.
// A bare name is left to the linker's own search.
void* ldap_open_library(const char* name);
// New module cell, or null (traced).
LDAPModule* ldap_load_library(const char* name);
// 0; 80 when the cell is null or the library cannot be unloaded. The cell is freed.
int ldap_unload_library(LDAPModule* module);
// Address of the entry point, or null (also for a null cell or name).
void* ldap_get_symbol(LDAPModule* module, const char* name);
