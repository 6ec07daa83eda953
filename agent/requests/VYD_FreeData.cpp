/*
 * Releases manager and statistics records; a statistics record's rows are freed before the record,
 * whose pointer is the way to them.
 */
#include "requests/VYD_FreeData.h"

#include "history/VYD_ChanStats.h"
#include "history/VYD_QueueStats.h"
#include "history/VYD_GetChannelStatistics_Data.h"
#include "engine/VYD_GetManager_Data.h"
#include "history/VYD_GetQueueStatistics_Data.h"

// Deletes this one record without walking a chain; null does nothing.
void VYD_FreeData1(VYD_GetManager_Data* head) { delete head; }

void VYD_FreeData4(VYD_GetQueueStatistics_Data* head) {
  while (head != nullptr) {
    // Taken before the delete, because head cannot be read afterwards.
    VYD_GetQueueStatistics_Data* next = head->next;
    VYD_FreeData6(head->rows);
    delete head;
    head = next;
  }
}

void VYD_FreeData5(VYD_GetChannelStatistics_Data* head) {
  while (head != nullptr) {
    VYD_GetChannelStatistics_Data* next = head->next;
    VYD_FreeData7(head->rows);
    delete head;
    head = next;
  }
}

void VYD_FreeData6(VYD_QueueStats* head) { VYD_FreeRows(head); }

void VYD_FreeData7(VYD_ChanStats* head) { VYD_FreeRows(head); }
