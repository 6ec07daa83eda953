/*
 * Lists open events by walking the current-event records with one iterator: mode 1 of
 * VYD_GetCurrentEvents starts the walk, mode 2 steps on and mode 3 ends it. FillRow turns the
 * record at hand into a row, which is passed on before the next step. The origin node is looked up
 * at construction; without one a sample gives no rows.
 */
#include "tables/agents/vyd_qmeventc_agent.h"

#include <cstring>

#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetCurrentEvents.h"
#include "tables/common/EventRowHelpers.h"
#include "tables/common/ResourceLockHold.h"

RAS1_UNIT("vyd_qmeventc_agent");

void vyd_qmeventc_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmeventc_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
}

void vyd_qmeventc_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmeventc_agent::TakeSampleDestructor"); }

// Copies take the width of the row's column and add no terminator, so each source field must be at
// least that wide.
void vyd_qmeventc_agent::FillRow(vyd_qmeventc_row& row, const VYD_Originnode_Data& origin,
                                 const VYD_GetCurrentEvents_Data& record) {
  std::memcpy(row.originnode, origin.OriginNode(), sizeof row.originnode);
  std::memcpy(row.qmname, record.qmName, sizeof row.qmname);
  std::memcpy(row.host_name, record.hostName, sizeof row.host_name);
  std::memcpy(row.event_id, record.eventId, sizeof row.event_id);
  if (origin.Platform() == 1)
    std::memcpy(row.sys_name, record.systemName, sizeof row.sys_name);
  else
    std::memset(row.sys_name, ' ', sizeof row.sys_name);
  row.event_name = record.openingReason;
  EventPutTimestamp(row.evdat_time, record.putDate, record.putTime);
  std::memcpy(row.ev_resrc, record.resourceName, sizeof row.ev_resrc);
  OriginHost(row.orig_host, record.qmName, record.eventQMgrName, record.hostName);
  std::memcpy(row.orig_qmgr, record.eventQMgrName, sizeof row.orig_qmgr);
  row.evap_type = record.applType;
  std::memcpy(row.evap_name, record.applName, sizeof row.evap_name);
  row.event_qual = record.reasonQualifier;
}

void vyd_qmeventc_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmeventc_agent::TakeSample");
  if (origin_ == nullptr) return;
  VYD_GetCurrentEvents_Data* record = nullptr;
  CurrentEventsIterator* iterator = nullptr;
  // Reused for the whole walk and not cleared: a column FillRow left unset would show the previous
  // event's value, or garbage in the first row.
  vyd_qmeventc_row row;
  {
    // The collection thread changes the list under this lock: it stands
    // still for the walk.
    ResourceLockHold hold(g_GOZZBManagerResource);
    VYD_GetCurrentEvents("", origin_->QMgrName(), &record, 0, &iterator, 1);
    while (record != nullptr) {
      FillRow(row, *origin_, *record);
      AddData(reinterpret_cast<char*>(&row), 1);
      VYD_GetCurrentEvents("", origin_->QMgrName(), &record, 0, &iterator, 2);
    }
  }
  // Null means no iterator was handed out, so there is nothing to end. The lock is already
  // released here.
  if (iterator != nullptr) VYD_GetCurrentEvents("", origin_->QMgrName(), &record, 0, &iterator, 3);
}
