#include "history/CurrentEventProcessor.h"

#include <cstdio>

#include "history/GOZCurEvent.h"
#include "zbaccess/PCFMessage.h"

CurrentEventProcessor::CurrentEventProcessor(ZBInterface* connection, std::vector<PCFMessage*>* eventMessages,
                                             MonitoredResourceQueue* queues, VYD_GetManager_Data* managerData,
                                             SystemCommandServer* server)
    : connection_(connection),
      eventMessages_(eventMessages),
      queues_(queues),
      managerData_(managerData),
      server_(server) {}

CurrentEventProcessor::~CurrentEventProcessor() {
  for (GOZCurEvent* event : events_) delete event;
}

bool CurrentEventProcessor::AddCurrentEvent(std::int32_t openingReason, std::int32_t clearingReason,
                                            PCFMessage* message, const GOZEventData& data) {
  char id[12];
  std::snprintf(id, sizeof id, "C%07d", idSequence_ % 10000000);
  ++idSequence_;
  PCFMessage* copy = nullptr;
  if (message != nullptr) {
    copy = new PCFMessage(*message);
    if (copy == nullptr) return false;
  }
  GOZCurEvent* event = new GOZCurEvent(id, openingReason, clearingReason, copy, data);
  if (event == nullptr) {
    delete copy;
    return false;
  }
  events_.push_back(event);
  return true;
}

void CurrentEventProcessor::DeleteCurrentEvent(std::int32_t clearingReason, const GOZEventData& data) {
  bool anyConnection = data.szSubResourceName[0] == '\0' || data.szSubResourceName[0] == ' ';
  for (std::size_t i = 0; i < events_.size();) {
    GOZCurEvent* event = events_[i];
    const GOZEventData& open = event->EventData();
    bool matches = event->ClearingReason() == clearingReason &&
                   GOZEventData::CompareStr(open.szResourceName, data.szResourceName) != 0 &&
                   GOZEventData::CompareStr(open.szQMgrName, data.szQMgrName) != 0;
    if (matches && clearingReason == kChannelStopped && !anyConnection) {
      matches = GOZEventData::CompareStr(open.szSubResourceName, data.szSubResourceName) != 0;
    }
    if (matches) {
      delete event;
      events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

GOZCurEvent* CurrentEventProcessor::Event(std::int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return events_[static_cast<std::size_t>(index)];
}
