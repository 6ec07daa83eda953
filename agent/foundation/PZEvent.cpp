#include "foundation/PZEvent.h"

#include "win/error.h"
#include "win/sync.h"

PZEvent::PZEvent() : handle_(nullptr), lastError_(0), valid_(0) {
  handle_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (handle_ == nullptr)
    lastError_ = GetLastError();
  else
    valid_ = 1;
}

PZEvent::~PZEvent() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void PZEvent::wait() {
  if (!valid_) return;
  WaitForSingleObject(handle_, INFINITE);
}

int PZEvent::waitWithTimeout(std::uint32_t milliseconds) {
  if (!valid_) return 0;
  return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0 ? 1 : 0;
}

void PZEvent::post() {
  if (valid_) SetEvent(handle_);
}

void PZEvent::reset() {
  if (valid_) ResetEvent(handle_);
}
