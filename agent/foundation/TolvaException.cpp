/*
 * Gives agent exceptions their base behaviour: a state code selects a fixed name, and handling an
 * object comes down to logging that name at most once.
 */
#include "foundation/TolvaException.h"

#include "foundation/Log.h"

namespace {

constexpr int kExceptionThrown = 5;  // "%s exception thrown"

// The state code is the index, so 23 gives "Message Translation Exception"; StateName repeats the
// size 24 in its range check.
const char* const kStateNames[24] = {
    "Undefined",
    "Bad ZB API Return Code",
    "External Signal Received",
    "Memory Allocation Failure",
    "Bad Server",
    "Bad EventOpenOption from PCF",
    "Bad Command from PCF header",
    "PCFMessage Overflow",
    "Bad ZBOpenQueue",
    "ZBOpenQueue creation failed",
    "ZBInterface creation failed",
    "SystemCommandServer creation failed",
    "ServerRequestProcessor creation failed",
    "QueueMask creation failed",
    "PCFMessageIterator creation failed",
    "EventQueueSet creation failed",
    "MessageManQueue creation failed",
    "ChannelMask creation failed",
    "Bad PCFMessage No Queuename defined",
    "Bad PCFMessage No MsgTag defined",
    "Bad PCFMessage No MsgId defined",
    "Bad PCFMessage No CorrelId defined",
    "Command Server not responding",
    "Message Translation Exception",
};

}  // namespace

TolvaException::TolvaException(int state) : state_(state) {}

// A state such as -1 or 24 yields "", never null, so the result can fill the message's %s.
const char* TolvaException::StateName(int state) {
  return state >= 0 && state < 24 ? kStateNames[state] : "";
}

void TolvaException::LogError() {
  if (logged_) return;
  if (g_log != nullptr) g_log->LogError(kExceptionThrown, StateName(state_));
  // Set even when g_log is null, so that object stays silent afterwards.
  logged_ = 1;
}

// The call is virtual, so a subclass overriding only LogError still logs its own way.
void TolvaException::Handle(int) { LogError(); }
