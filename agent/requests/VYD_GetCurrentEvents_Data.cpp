/*
 * Builds, refills and frees the records that carry one current event each. Populate_CurEv takes
 * the texts and codes from the event, the host and queue-manager names from the origin node, and
 * the raw bytes from a copy of the event's message. The record owns those bytes; Init, the
 * destructor and the next fill release them.
 */
#include "requests/VYD_GetCurrentEvents_Data.h"

#include <cstring>
#include <new>

#include "foundation/TolvaExceptionHandler.h"
#include "history/GOZCurEvent.h"
#include "engine/VYD_FindOriginNode.h"
#include "zbaccess/PCFMessage.h"

namespace {
// Gives a blank-padded field without terminator: "QM1" in a field of 8 becomes QM1 and five
// blanks, and longer text is cut at the width. A null text gives all blanks.
void Pad(char* field, std::size_t width, const char* text) {
  std::size_t n = text != nullptr ? strnlen(text, width) : 0;
  if (n > 0) std::memcpy(field, text, n);
  std::memset(field + n, ' ', width - n);
}
}  // namespace

// The character arrays have no initial values of their own in the class, unlike the numbers and
// pointers.
VYD_GetCurrentEvents_Data::VYD_GetCurrentEvents_Data() {
  std::memset(systemName, ' ', sizeof systemName);
  std::memset(hostName, ' ', sizeof hostName);
  std::memset(qmName, ' ', sizeof qmName);
  std::memset(eventId, ' ', sizeof eventId);
  std::memset(putDate, ' ', sizeof putDate);
  std::memset(putTime, ' ', sizeof putTime);
  std::memset(resourceName, ' ', sizeof resourceName);
  std::memset(eventQMgrName, ' ', sizeof eventQMgrName);
  std::memset(applName, ' ', sizeof applName);
}

// Frees this record's bytes but does not follow `next`; a chain has to go through VYD_FreeData8.
VYD_GetCurrentEvents_Data::~VYD_GetCurrentEvents_Data() { delete[] message; }

void VYD_GetCurrentEvents_Data::Init() {
  delete[] message;
  message = nullptr;
  next = nullptr;
  parameterCount = 0;
  messageLength = 0;
}

void VYD_GetCurrentEvents_Data::Populate_CurEv(GOZCurEvent* event) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* source = event->Message();
  // An event without a message gets a new PCFMessage in its place, so the reads below need no null
  // checks.
  PCFMessage* copy = source != nullptr ? new PCFMessage(*source) : new PCFMessage(PCFMessage::kCommandSize);
  if (copy == nullptr) {
    handler->TerminateOnNoMemory("PCFMessage");
    return;
  }
  std::memcpy(putDate, copy->PutDate(), sizeof putDate);
  std::memcpy(putTime, copy->PutTime(), sizeof putTime);
  std::memset(systemName, ' ', sizeof systemName);
  VYD_Originnode_Data* origin = VYD_FindOriginNode(nullptr);
  Pad(hostName, sizeof hostName, origin != nullptr ? origin->HostName() : "");
  Pad(qmName, sizeof qmName, origin != nullptr ? origin->QMgrName() : "");
  const auto& data = event->EventData();
  Pad(eventId, sizeof eventId, event->Id());
  Pad(resourceName, sizeof resourceName, data.szResourceName);
  Pad(eventQMgrName, sizeof eventQMgrName, data.szQMgrName);
  Pad(applName, sizeof applName, data.szApplName);
  openingReason = data.iReason;
  clearingReason = event->ClearingReason();
  reasonQualifier = data.iReasonQualifier;
  applType = data.iApplType;
  parameterCount = copy->NumberParameters();
  // A negative length counts as 0, so the cast to size_t further down cannot turn it into a huge
  // size.
  messageLength = copy->DataLength() > 0 ? copy->DataLength() : 0;
  // The record may already hold an earlier event's bytes.
  delete[] message;
  message = nullptr;
  if (messageLength > 0) {
    message = new (std::nothrow) unsigned char[static_cast<std::size_t>(messageLength)];
    if (message == nullptr) {
      // Keeps length and pointer in step: no bytes, length 0.
      messageLength = 0;
      delete copy;
      handler->TerminateOnNoMemory("parm_struct");
      return;
    }
    std::memcpy(message, copy->Data(), static_cast<std::size_t>(messageLength));
  }
  delete copy;
}

void VYD_FreeData8(VYD_GetCurrentEvents_Data* head) {
  while (head != nullptr) {
    // The link has to be read before the delete, as it lies inside the record being freed.
    VYD_GetCurrentEvents_Data* next = head->next;
    delete head;
    head = next;
  }
}
