#include "foundation/PZMutex.h"

#include "win/error.h"
#include "win/sync.h"

PZMutex::PZMutex() : handle_(nullptr), depth_(0), valid_(0), lastError_(0) {
  handle_ = CreateMutex(nullptr, FALSE, nullptr);
  if (handle_ == nullptr)
    lastError_ = GetLastError();
  else
    valid_ = 1;
}

PZMutex::~PZMutex() {
  if (valid_) CloseHandle(handle_);
}

void PZMutex::get() {
  if (!valid_) return;
  WaitForSingleObject(handle_, INFINITE);
  depth_.fetch_add(1, std::memory_order_relaxed);
}

void PZMutex::release() {
  if (!valid_) return;
  depth_.fetch_sub(1, std::memory_order_relaxed);
  ReleaseMutex(handle_);
}
