// One open current event: the key data of the message that opened it (its
// reason being the opening reason), the reason that closes it, a copy of the
// opening message and its id "C%07d". Owned by the CurrentEventProcessor's
// list.
#ifndef HISTORY_GOZCUREVENT_H
#define HISTORY_GOZCUREVENT_H

#include <cstdint>

#include "engine/GOZEventData.h"
#include "foundation/PZMemoryManager.h"

class PCFMessage;

class GOZCurEvent : public PZMemoryManager {
 public:
  // Copies `data` with its reason replaced by `openingReason` and takes
  // ownership of `message` (a copy the caller made; may be null).
  GOZCurEvent(const char* id, std::int32_t openingReason, std::int32_t clearingReason, PCFMessage* message,
              const GOZEventData& data);
  GOZCurEvent(const GOZCurEvent&) = delete;
  GOZCurEvent& operator=(const GOZCurEvent&) = delete;
  // Deletes the message copy.
  ~GOZCurEvent();

  const GOZEventData& EventData() const { return data_; }
  std::int32_t ClearingReason() const { return clearingReason_; }
  PCFMessage* Message() const { return message_; }
  const char* Id() const { return id_; }

 private:
  GOZEventData data_;            // reason = opening reason
  std::int32_t clearingReason_;  // reason of the event that closes it
  PCFMessage* message_;          // owned copy of the opening message
  char id_[12];                  // "C%07d"
};

#endif  // HISTORY_GOZCUREVENT_H
