// The node-status row of the agent (RNODESTS) as the rest of the agent sees
// it: the table object that holds the current row registers itself here, and
// SetOffline pushes that row, marked offline, when the agent stops.
#ifndef TABLES_COMMON_NODESTATUS_H
#define TABLES_COMMON_NODESTATUS_H

#include "vog/wygoz.h"

// Byte offset of the "o4online" column in the 220-byte node-status row.
constexpr int kNodeStatusOnlineOffset = 44;

// Called by the node-status table object when it is made: its handle and its
// row (owned by the object, valid while the object lives). The latest
// registration wins. A handle whose object has gone is harmless: SetOffline
// finds no object for it.
void VYD_SetNodeStatus(wygoz::HandleType handle, char* row);
// Called by that object when it goes; only forgets `handle` when it is the
// registered one.
void VYD_ClearNodeStatus(wygoz::HandleType handle);

// Marks the registered row offline ('N' as the first byte of "o4online"),
// adds it to its table object and dispatches it at once. Returns the
// dispatch status; without a live node-status object writes message 101 to
// the error stream and returns 0. Safe from the exit callbacks' thread.
unsigned SetOffline();

#endif  // TABLES_COMMON_NODESTATUS_H
