/*
 * Keeps the manager record's fields consistent as they are set, cleared per cycle and copied; it
 * takes no lock itself.
 */
#include "requests/VYD_GetManager_Data.h"

#include <cstring>

VYD_GetManager_Data::VYD_GetManager_Data() : status_(3), commandLevel_(-10) { deadLetterQueue_[0] = '\0'; }

void VYD_GetManager_Data::SetDeadLetterQueue(const char* name) {
  std::size_t n = name != nullptr ? std::strlen(name) : 0;
  // A 60-character name is cut to 48, which leaves byte 49 for the terminator; null gives an empty
  // name.
  if (n > 48) n = 48;
  if (n > 0) std::memcpy(deadLetterQueue_, name, n);
  deadLetterQueue_[n] = '\0';
}

// The stored queue count is not a per-cycle counter and stays.
void VYD_GetManager_Data::Reset() {
  queuesSeen_ = 0;
  channelsSeen_ = 0;
}

void VYD_GetManager_Data::CopyFrom(const VYD_GetManager_Data& other) {
  if (&other == this) return;
  status_.store(other.status_.load());
  commandLevel_ = other.commandLevel_;
  std::memcpy(deadLetterQueue_, other.deadLetterQueue_, sizeof deadLetterQueue_);
  queueCount_ = other.queueCount_;
  queuesSeen_ = other.queuesSeen_;
  channelsSeen_ = other.channelsSeen_;
}
