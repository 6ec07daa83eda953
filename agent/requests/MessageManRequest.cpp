/*
 * Both outcomes only store a completion code and a reason; neither signals the completion event,
 * so a waiting caller is not woken from here.
 */
#include "requests/MessageManRequest.h"

namespace {
constexpr std::int32_t kInternalError = 9100;
constexpr std::int32_t kNotConnected = 2059;
}  // namespace

void MessageManRequest::Process(ZBInterface*) {
  completionCode_ = 2;
  reason_ = kInternalError;
}

void MessageManRequest::ProcessManagerInactive() {
  completionCode_ = 2;
  reason_ = kNotConnected;
}
