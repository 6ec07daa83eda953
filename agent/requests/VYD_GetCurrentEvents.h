// The data function of the current-events tables: the open current events
// of the monitored queue manager as row records.
//
// Kind 0: `*record` becomes a chain of records, one per current event in
// opening order, or only the one whose id equals `eventId` when that is not
// empty; the function takes the manager resource's lock itself. The chain
// is the caller's (VYD_FreeData8).
// Kinds 1 (first), 2 (next) and 3 (close) walk the events one at a time
// through `*iterator`; the same record is refilled on every call and freed
// with the iterator at the end of the walk (both pointers become null). The
// caller holds the manager resource's lock for the whole walk.
// `qmName` and `flag` are not used. Before the manager resource is initiated
// there are no records.
#ifndef REQUESTS_VYD_GETCURRENTEVENTS_H
#define REQUESTS_VYD_GETCURRENTEVENTS_H

#include "requests/VYD_GetCurrentEvents_Data.h"

class CurrentEventsIterator;

void VYD_GetCurrentEvents(const char* eventId, const char* qmName, VYD_GetCurrentEvents_Data** record, int flag,
                          CurrentEventsIterator** iterator, int kind);

#endif  // REQUESTS_VYD_GETCURRENTEVENTS_H
