// Release functions of the data functions' record lists: each takes the head
// of a list, walks it through `next` and returns every record with its size.
// Nil heads are allowed.
#ifndef REQUESTS_VYD_FREEDATA_H
#define REQUESTS_VYD_FREEDATA_H

class VYD_GetManager_Data;
struct VYD_GetQueueStatistics_Data;
struct VYD_GetChannelStatistics_Data;
struct VYD_QueueStats;
struct VYD_ChanStats;

// Manager snapshots (the manager record has no chain: one record).
void VYD_FreeData1(VYD_GetManager_Data* head);
// Queue statistics records, each with its rows (VYD_FreeData6).
void VYD_FreeData4(VYD_GetQueueStatistics_Data* head);
// Channel statistics records, each with its rows (VYD_FreeData7).
void VYD_FreeData5(VYD_GetChannelStatistics_Data* head);
// Queue statistics rows.
void VYD_FreeData6(VYD_QueueStats* head);
// Channel statistics rows.
void VYD_FreeData7(VYD_ChanStats* head);

#endif  // REQUESTS_VYD_FREEDATA_H
