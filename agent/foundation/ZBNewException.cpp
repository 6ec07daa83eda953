/*
 * Logs, once, the name of the class whose allocation failed; Handle picks the class index, then
 * LogError replaces an out-of-range one with 0 and writes the message.
 */
#include "foundation/ZBNewException.h"

#include "foundation/Log.h"

namespace {

constexpr int kNoStorage = 3;  // "Error allocating new storage for %s"

const char* const kClassNames[] = {
    "Unknown",          "QueueResource",        "PCFMessage",          "ZBMessage",
    "Sample",           "ZBManagerResource",    "ZBOpenQueue",         "ZBBuffer",
    "ChannelResource",  "ChannelConnectionResource", "EventQueueSet ",  "QueueMask",
    "ChannelMask",      "DisplayQueueCommand",  "DisplayChannelCommand", "DisplayChannelStatusCommand",
    "MessageManQueue",  "ZBMessageUniqueifier", "ZBInterface",         "SystemCommandServer",
    "ServerRequestProcessor", "PCFMessageIterator", "TestCommandServer",
};
constexpr int kNamedClasses = sizeof kClassNames / sizeof kClassNames[0];
static_assert(kNamedClasses == 23);

}  // namespace

const char* ZBNewException::ClassName(int index) {
  // Indexes 23 to 242 are valid but unnamed and give "", whereas LogError turns 243 into 0,
  // "Unknown".
  if (index < 0 || index >= kOomClassCount) return "";
  return index < kNamedClasses ? kClassNames[index] : "";
}

void ZBNewException::LogError() {
  if (logged_) return;
  if (classIndex_ < 0 || classIndex_ >= kOomClassCount) classIndex_ = 0;
  if (g_log != nullptr) g_log->LogError(kNoStorage, ClassName(classIndex_));
  logged_ = 1;
}

void ZBNewException::Handle(int arg) {
  // The first valid nonzero index sticks: after Handle(7), Handle(3) leaves 7 in place and logs
  // nothing more.
  if (classIndex_ == 0) classIndex_ = arg;
  LogError();
}
