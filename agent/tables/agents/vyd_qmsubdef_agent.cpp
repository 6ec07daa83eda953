#include "tables/agents/vyd_qmsubdef_agent.h"

#include <cstring>
#include <new>
#include <utility>

#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/Log.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetCurrentEvents.h"
#include "requests/VYD_GetSubInfo.h"
#include "tables/common/ResourceLockHold.h"

RAS1_UNIT("vyd_qmsubdef_agent");

namespace {

constexpr std::int32_t kQueueDepthHigh = 2224;
constexpr std::int32_t kQueueFull = 2053;
// DESTEVENT of a row of normal mode.
constexpr std::int32_t kNoDestinationEvent = -1;

// A 48-character name field as a terminated text without trailing blanks.
void Name48(const char* field, char out[49]) { ColumnText(field, 48, out, 49); }

}  // namespace

void vyd_qmsubdef_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmsubdef_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  subName_.utf8NameWidth = sizeof vyd_qmsubdef_row::usubname;
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (IsFilterOn(info, "USUBNAME")) {
      subName_.TakeName(info, &groups);
      continue;
    }
    // Equality with a value: counted and copied.
    bool text = false;
    for (auto [column, field] : {std::pair<const char*, PubSubTextFilter<48>*>{"SUBID", &subId_},
                                 {"DEST", &dest_}, {"DESTQMGR", &destQmgr_}}) {
      if (!IsFilterOn(info, column)) continue;
      text = true;
      field->TakeEqual(info, &groups);
    }
    if (IsFilterOn(info, "UTOPICSTR")) {
      text = true;
      topic_.TakeEqual(info, &groups);
    }
    if (text) continue;
    if (IsFilterOn(info, "SUBTYPE")) {
      if (info->compareCode == IntfOper_EQ) {
        ++subTypeCount_;
        FilterInteger(info, &subType_);
        if (!groups.MayNarrow(info)) ++subTypeCount_;  // cannot narrow: ask for every type
      }
    } else if (IsFilterOn(info, "MAXROW")) {
      TakeEqualInteger(info, &groups, &maxRow_);
    } else if (IsFilterOn(info, "DESTEVENT")) {
      // Read below: the mode is one choice for the whole request.
    } else {
      filterText_.Take(info);
    }
  }
  // Rows of normal mode carry -1 as their DESTEVENT: the events alone are
  // asked for only when every group that can pass rows wants an event's
  // reason there, or the rows another group keeps would be lost.
  destEventMode_ = groups.EveryRowGroupHolds([](const FLT1_FILTERINFO& f) {
    std::int32_t reason = 0;
    return IsFilterOn(&f, "DESTEVENT") && IsPrefilterEqual(&f) && FilterInteger(&f, &reason) &&
           reason != kNoDestinationEvent;
  });
  subName_.Finish();
  subId_.Finish();
  topic_.Finish();
  dest_.Finish();
  destQmgr_.Finish();
  filterText_.Finish();
  if (subTypeCount_ > 1) subType_ = -1;
}

void vyd_qmsubdef_agent::TakeSampleDestructor() {
  RAS1_ENTRY("vyd_qmsubdef_agent::TakeSampleDestructor");
  ClearDestQEventList();
}

void vyd_qmsubdef_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmsubdef_agent::TakeSample");
  SampleTimer timer;
  // A filter text or topic string too long to carry selects no subscription.
  if (origin_ != nullptr && !filterText_.Refused() && !topic_.Refused()) {
    if (destEventMode_)
      SampleDestEvents();
    else if (LimitAllowsRows(maxRow_))
      SampleNormal();
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd81agt takesample costs %.2f seconds\n", timer.Seconds());
}

void vyd_qmsubdef_agent::SampleDestEvents() {
  char qmgr[49];
  Name48(origin_->QMgrName(), qmgr);
  BuildDestQEventList(qmgr);
  vyd_qmsubdef_row row;
  // No row limit here: the broadest ask loses nothing, and the filter picks
  // the rows whose shown topic the value is (a longer topic's end too).
  const char* topic = MayBeColumnTail(topic_.value, sizeof row.utopicstr) ? "" : topic_.value;
  for (const DestQueueEvent* event = destQEvents_; event != nullptr; event = event->next) {
    std::memset(&row, 0, sizeof row);
    row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
    row.maxrow = kNoRowLimit;
    row.status = 0;
    // Every subscription feeding the queue counts, whatever its name.
    subName_.Set("*");
    maxRow_ = kNoRowLimit;
    DemandRequest* request = nullptr;
    while (VYD_GetSubInfo(&row, &request, subName_.value, subId_.value, topic, subType_, event->queueName,
                          origin_->QMgrName(), "", filterText_.value, kNoRowLimit) != 0) {
      char destQmgr[49];
      Name48(row.destqmgr, destQmgr);
      // A subscription delivering to a queue of the same name elsewhere is
      // not fed by this queue.
      if (destQmgr[0] != '\0' && std::strcmp(destQmgr, event->qmgrName) != 0) continue;
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("AddData for [%s][%d]\n", event->queueName, event->reason);
      if (StartsWithText(row.dest) && !StartsWithText(row.destqmgr))
        PadColumn(row.destqmgr, sizeof row.destqmgr, qmgr);
      row.destevent = event->reason;
      AddData(reinterpret_cast<char*>(&row), 1);
    }
  }
  ClearDestQEventList();
}

void vyd_qmsubdef_agent::SampleNormal() {
  char qmgr[49];
  Name48(origin_->QMgrName(), qmgr);
  vyd_qmsubdef_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  row.status = 0;
  bool localDestination = false;
  if (!LimitFromFilterText(filterText_.value, &maxRow_)) {
    char wanted[49];
    ColumnText(destQmgr_.value, 48, wanted, sizeof wanted);
    localDestination = std::strcmp(wanted, qmgr) == 0;
  }
  row.maxrow = maxRow_;
  if (!subId_.IsSet() && !subName_.IsSet()) {
    // Without any selection only the queue manager's own subscriptions.
    const bool nothingElse = !topic_.IsSet() && !dest_.IsSet() && subType_ == -1;
    subName_.Set(nothingElse ? "SYSTEM*" : "*");
  }
  SampleTopicRows(
      topic_, maxRow_, row, &vyd_qmsubdef_row::subid,
      [&](const char* topic, std::int32_t replyLimit, DemandRequest** request) {
        return VYD_GetSubInfo(&row, request, subName_.value, subId_.value, topic, subType_, dest_.value,
                              origin_->QMgrName(), destQmgr_.value, filterText_.value, replyLimit);
      },
      [&](vyd_qmsubdef_row& shown) {
        // A subscription to a queue of this queue manager passes a DESTQMGR
        // condition naming it even when its reply leaves the field empty.
        if (localDestination && StartsWithText(shown.dest) && !StartsWithText(shown.destqmgr))
          PadColumn(shown.destqmgr, sizeof shown.destqmgr, qmgr);
        AddData(reinterpret_cast<char*>(&shown), 1);
      });
}

void vyd_qmsubdef_agent::BuildDestQEventList(const char* qmgrName) {
  RAS1_ENTRY("vyd_qmsubdef_agent::BuildDestQEventList");
  VYD_GetCurrentEvents_Data* record = nullptr;
  CurrentEventsIterator* iterator = nullptr;
  {
    // One consistent view of the open events: the collection thread
    // changes them under this lock.
    ResourceLockHold hold(g_GOZZBManagerResource);
    VYD_GetCurrentEvents("", qmgrName, &record, 0, &iterator, 1);
    while (record != nullptr) {
      if (record->openingReason == kQueueDepthHigh || record->openingReason == kQueueFull) {
        char eventQmgr[49];
        char queue[49];
        Name48(record->qmName, eventQmgr);
        Name48(record->resourceName, queue);
        AppendQueueEvent(eventQmgr, queue, record->openingReason);
      }
      VYD_GetCurrentEvents("", qmgrName, &record, 0, &iterator, 2);
    }
  }
  if (iterator != nullptr) VYD_GetCurrentEvents("", qmgrName, &record, 0, &iterator, 3);
}

void vyd_qmsubdef_agent::ClearDestQEventList() {
  while (destQEvents_ != nullptr) {
    DestQueueEvent* next = destQEvents_->next;
    delete destQEvents_;
    destQEvents_ = next;
  }
}

void vyd_qmsubdef_agent::AppendQueueEvent(const char* qmgrName, const char* queueName, std::int32_t reason) {
  for (const DestQueueEvent* e = destQEvents_; e != nullptr; e = e->next) {
    if (e->reason == reason && std::strncmp(e->qmgrName, qmgrName, 48) == 0 &&
        std::strncmp(e->queueName, queueName, 48) == 0) {
      if (RAS1_FLAGS() & RAS1_DETAIL)
        RAS1_PRINTF("Duplicated QueueEvent:[%s],[%s],[%d],discarding...\n", qmgrName, queueName, reason);
      return;
    }
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("AppendQueueEvent:[%s],[%s],[%d]\n", qmgrName, queueName, reason);
  auto* event = new (std::nothrow) DestQueueEvent();
  if (event == nullptr) {
    if (g_log != nullptr) g_log->LogMessage(3, "DestQueueEvent");
    return;
  }
  std::memset(event, 0, sizeof *event);
  std::strncpy(event->qmgrName, qmgrName, 48);
  std::strncpy(event->queueName, queueName, 48);
  event->reason = reason;
  event->next = destQEvents_;
  destQEvents_ = event;
}
