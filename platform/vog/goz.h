// The framework's process-wide services: text helpers, node information,
// product registration, the agent loader and command callbacks, shutdown and
// the main loop vogmain.
//
// All functions are thread-safe.
#pragma once

#include <cstddef>

class WygozAutomationCapsule;

using GOZ_AgentLoader = int (*)();
using GOZ_CommandCallback = int (*)(WygozAutomationCapsule*);
using GOZ_TableInit = unsigned (*)();

// Copies at most n characters of source (fewer when a zero byte comes
// first), drops trailing blanks and terminates the copy: destination must
// hold n + 1 bytes. Returns destination.
char* GOZ_CopyUnpad(char* destination, const char* source, int n);

// Writes the local time as a 16-character framework timestamp (century
// digit, YYMMDDHHMMSS, milliseconds), without terminator. `when` is seconds
// since the epoch, 0 for now. Returns destination.
char* GOZ_GenerateTimeStamp(char* destination, long when);

// The management server's name, or null when the agent has none (setting
// VOG_SERVER).
const char* GOZ_GetCurrentQRV();

// Writes the host name (GOZ_SetHostname, else WYGOZ_HOSTNAME, else the
// machine's) into buffer, at most size - 1 characters, terminated. Returns 0.
int DetermineLocalHost(char* buffer, int size);

// Node texts: operating-system information, the node's location (setting
// VOG_NODE_LOCATION, else empty) and the product affinity last set with
// GOZ_SetAffinity. The argument names a node; empty means this one.
const char* GOZ_GetNodeInfo(const char* node);
const char* GOZ_GetNodeLocation(const char* node);
const char* RemoteManagerProductAffinity();

// Product registration. GOZ_SetVersionUsingProduct writes the version known
// for the product (set earlier with GOZ_SetProduct) into buffer (size bytes,
// terminated) and returns 0, or returns non-zero when none is known.
int GOZ_SetProduct(const char* product, const char* version);
int GOZ_SetVersionUsingProduct(const char* product, char* buffer, int size);
int GOZ_SetAffinity(const char* affinity);
int GOZ_SetNodeType(const char* type);
int GOZ_SetSubsystemId(const char* id);
int GOZ_SetHostname(const char* host);

// vogmain runs the loader once before it serves requests. Returns 0, or -1
// (the loader registered before stays) for a null loader.
int GOZ_RegisterAgentLoader(GOZ_AgentLoader loader);
// Take-action commands for `application` go to callback (one per
// application; a later registration replaces it).
int GOZ_RegisterCommandCallback(const char* application,
                                GOZ_CommandCallback callback);

// Offers a table that the product carries but its loader may not register:
// the framework calls `init` (the table's registration function) itself when
// it needs the table: the node-status table "RNODESTS" while a management
// server is set (VOG_SERVER), or a table named by the prompt's `register`.
// A later offer of the same name replaces the earlier one. Returns 0, or -1
// for a null argument.
int GOZ_OfferTable(const char* table, GOZ_TableInit init);

// Asks vogmain to return. Callable from any thread and from signal-driven
// exit callbacks, any number of times. Latched: a shutdown before vogmain
// starts makes vogmain return at once.
void GOZ_Shutdown(int code);
// True once GOZ_Shutdown was called.
bool GOZ_IsShutdown();

// The framework's main loop: runs the registered loader, then serves the
// line protocol on standard input (see README.md) and the unattended
// sampling of VOG_SAMPLE_TABLES until GOZ_Shutdown. End of input does not
// stop it. Returns 0, or the loader's non-zero result.
int vogmain(int argc, char** argv);
