/*
 * Stores an open event's identity and reasons, and owns its message until destruction.
 */
#include "history/GOZCurEvent.h"

#include <cstdio>

#include "zbaccess/PCFMessage.h"

GOZCurEvent::GOZCurEvent(const char* id, std::int32_t openingReason, std::int32_t clearingReason,
                         PCFMessage* message, const GOZEventData& data)
    : data_(data, openingReason), clearingReason_(clearingReason), message_(message), id_{} {
  // A null id becomes empty; one over 11 characters is cut.
  std::snprintf(id_, sizeof id_, "%s", id != nullptr ? id : "");
}

GOZCurEvent::~GOZCurEvent() { delete message_; }
