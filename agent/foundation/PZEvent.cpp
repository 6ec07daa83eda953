#include "foundation/PZEvent.h"

#include <chrono>

#include "win/types.h"

PZEvent::PZEvent() : signalled_(false), waiting_(0), handedOver_(0), lastError_(0), valid_(1) {}

void PZEvent::wait() { waitWithTimeout(INFINITE); }

int PZEvent::waitWithTimeout(std::uint32_t milliseconds) {
  if (!valid_) return 0;
  std::unique_lock<std::mutex> lk(mutex_);
  if (signalled_) {
    signalled_ = false;
    return 1;
  }
  if (milliseconds == 0) return 0;
  ++waiting_;
  auto given = [this] { return handedOver_ > 0; };
  if (milliseconds == INFINITE)
    cv_.wait(lk, given);
  else
    cv_.wait_for(lk, std::chrono::milliseconds(milliseconds), given);
  --waiting_;
  // A post handed over at the moment the time ran out still counts.
  if (handedOver_ == 0) return 0;
  --handedOver_;
  return 1;
}

void PZEvent::post() {
  if (!valid_) return;
  std::lock_guard<std::mutex> lk(mutex_);
  // A post goes straight to a thread already waiting, so that two posts
  // release two waiters even if neither has run yet.
  if (waiting_ > handedOver_) {
    ++handedOver_;
    cv_.notify_one();
  } else {
    signalled_ = true;
  }
}

void PZEvent::reset() {
  if (!valid_) return;
  std::lock_guard<std::mutex> lk(mutex_);
  signalled_ = false;
}

int PZEvent::waitingCount() {
  std::lock_guard<std::mutex> lk(mutex_);
  return waiting_ - handedOver_;
}
