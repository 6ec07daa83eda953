// The node-status row of the agent (RNODESTS) as the rest of the agent sees
// it: every table object that holds a node-status row registers itself here
// while it lives, and SetOffline pushes each row, marked offline, when the
// agent stops.
#ifndef TABLES_COMMON_NODESTATUS_H
#define TABLES_COMMON_NODESTATUS_H

#include "vog/wygoz.h"

// Byte offset of the "o4online" column in the 220-byte node-status row.
constexpr int kNodeStatusOnlineOffset = 44;

// Called by a node-status table object when it is made: its handle and its
// row (owned by the object, valid while the object lives). Every object is
// kept until it clears itself; a handle whose object has gone is harmless:
// SetOffline finds no object for it.
void VYD_SetNodeStatus(wygoz::HandleType handle, char* row);
// Called by that object when it goes: forgets `handle`. Returns how many
// node-status objects are still registered.
int VYD_ClearNodeStatus(wygoz::HandleType handle);

// Marks each registered row offline ('N' as the first byte of "o4online"),
// adds it to its table object and dispatches it at once. Returns the first
// non-zero dispatch status, else 0; without a live node-status object writes
// message 101 to the error stream and returns 0. Safe from the exit
// callbacks' thread.
unsigned SetOffline();

#endif  // TABLES_COMMON_NODESTATUS_H
