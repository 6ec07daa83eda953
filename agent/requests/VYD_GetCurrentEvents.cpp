/*
 * Delivers the open current events as records, either as one complete chain or one at a time. The
 * kind argument picks the path: OneList builds the chain under the manager resource's lock, while
 * Next and Close serve a walk whose position is kept in the caller's iterator. Both paths fill
 * records through Populate_CurEv.
 */
#include "requests/VYD_GetCurrentEvents.h"

#include <new>

#include "engine/collection/GOZZBManagerResource.h"
#include "engine/GOZEventData.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/CurrentEventProcessor.h"
#include "requests/CurrentEventsIterator.h"
#include "history/GOZCurEvent.h"

namespace {

void OneList(const char* eventId, VYD_GetCurrentEvents_Data** record) {
  GOZZBManagerResource* manager = g_GOZZBManagerResource;
  if (manager == nullptr) return;
  const bool byId = eventId != nullptr && eventId[0] != '\0';
  // The processor is replaced on reconnection: it is looked at only under
  // the lock that the collection thread holds while it does that.
  PZLockGuard lock(manager->ResourceLock());
  // The processor is asked for only when no initiation is pending; otherwise the loop does not run
  // and the chain stays empty.
  CurrentEventProcessor* processor = manager->NeedsInitiation() == 0 ? manager->GetCurrentEventProcessor() : nullptr;
  VYD_GetCurrentEvents_Data* tail = nullptr;
  for (std::int32_t i = 0; processor != nullptr && i < processor->Count(); ++i) {
    GOZCurEvent* event = processor->Event(i);
    // CompareStr gives 0 for different texts, the reverse of strcmp, so 0 skips the event.
    if (byId && GOZEventData::CompareStr(eventId, event->Id()) == 0) continue;
    auto* data = new VYD_GetCurrentEvents_Data();
    if (data == nullptr) {
      TolvaExceptionHandler::Get()->TerminateOnNoMemory("VYD_GetCurrentEvents_Data");
      break;
    }
    data->Populate_CurEv(event);
    // The tail pointer keeps the events' order without walking the chain again for each record.
    if (tail == nullptr) {
      *record = data;
    } else {
      tail->next = data;
    }
    tail = data;
    if (byId) break;
  }
}

// After a finished walk both pointers are null, so a further close does nothing.
void Close(VYD_GetCurrentEvents_Data** record, CurrentEventsIterator** iterator) {
  delete *iterator;
  *iterator = nullptr;
  delete *record;
  *record = nullptr;
}

void Next(VYD_GetCurrentEvents_Data** record, CurrentEventsIterator** iterator) {
  if (*iterator == nullptr) return;
  GOZCurEvent* event = (*iterator)->Next();
  // The end of the walk shows to the caller as a null record.
  if (event == nullptr) {
    Close(record, iterator);
    return;
  }
  // Init releases the previous event's message before the record is filled again.
  if (*record != nullptr) {
    (*record)->Init();
  } else {
    *record = new VYD_GetCurrentEvents_Data();
    if (*record == nullptr) {
      if (g_log != nullptr) g_log->LogMessage(3, "Get Current Events Data");
      return;
    }
  }
  (*record)->Populate_CurEv(event);
}

}  // namespace

void VYD_GetCurrentEvents(const char* eventId, const char*, VYD_GetCurrentEvents_Data** record, int,
                          CurrentEventsIterator** iterator, int kind) {
  if (record == nullptr) return;
  switch (kind) {
    case 0:
      *record = nullptr;
      OneList(eventId, record);
      break;
    case 1:
      // The iterator pointer is overwritten below without being read, so a walk still open has to
      // be closed with kind 3 first.
      if (iterator == nullptr) return;
      *record = nullptr;
      *iterator = new CurrentEventsIterator();
      if (*iterator == nullptr) {
        if (g_log != nullptr) g_log->LogMessage(3, "Current Events Iterator");
        return;
      }
      Next(record, iterator);
      break;
    case 2:
      if (iterator != nullptr) Next(record, iterator);
      break;
    case 3:
      if (iterator != nullptr) Close(record, iterator);
      break;
    default:
      break;
  }
}
