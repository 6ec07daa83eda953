// How the table agents and the event code reach the one origin-node record
// of the agent: the monitored manager resource's, unless a test or tool
// registered its own.
#ifndef ENGINE_VYD_FINDORIGINNODE_H
#define ENGINE_VYD_FINDORIGINNODE_H

#include <cstdint>

#include "engine/VYD_Originnode_Data.h"

// The origin-node record, or nil before the manager resource built it.
// `destinationNode` (the request's destination) is not consulted.
VYD_Originnode_Data* VYD_FindOriginNode(const char* destinationNode);

// Copies the 128-character origin node into `destination` (no terminator),
// or 128 blanks when there is no record yet. The first three arguments are
// not consulted.
void VYD_GetOriginnode(const char* qmName, const char* hostName, std::int32_t platform, char* destination);

// Registers a record that VYD_FindOriginNode returns in place of the
// manager resource's (nil returns to that one). Not owned.
void VYD_SetOriginNode(VYD_Originnode_Data* record);

#endif  // ENGINE_VYD_FINDORIGINNODE_H
