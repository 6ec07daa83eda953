/*
 * Turns one of eight request types into an inquire-connection message and into the matching
 * command text. The constructors fix the type and keep either a connection id text or an object
 * name. PCFCommand checks the id text before it creates a message, converts it through
 * convertConnectionID, adds the parameters that select connections or handles, and passes the
 * message to FinishInquiry. GetCommandDescription switches over the same types on its own, so a
 * new type needs a case in both methods.
 */
#include "requests/DisplayConnAppCommand.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/DemandRequest.h"
#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayConnAppCommand");

namespace {

constexpr std::int32_t kConnectionId = 7006;
constexpr std::int32_t kGenericConnectionId = 7007;
constexpr std::int32_t kInfoType = 1110;
constexpr std::int32_t kInfoConnection = 1111;
constexpr std::int32_t kInfoHandle = 1112;
constexpr std::int32_t kInfoAll = 1113;
constexpr std::int32_t kFilterEqual = 2;
constexpr std::int32_t kUnknownObjectName = 2085;  // reason of an id no connection has

// Takes both letter cases, so 'b' and 'B' give 11. The 0 for any other character cannot be told
// from a real '0', so whoever must refuse bad text has to check it first.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Writes no terminator: the field must be 49 bytes and already zeroed, as the member initializers
// leave it, so that its last byte still ends a text of 48 or more characters.
void CopyAtMost48(char* field, const char* text) {
  if (text != nullptr) std::memcpy(field, text, strnlen(text, 48));
}

}  // namespace

DisplayConnAppCommand::DisplayConnAppCommand(const char* connectionId, std::int32_t requestType,
                                             std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds), requestType_(requestType) {
  CopyAtMost48(connectionId_, connectionId);
}

DisplayConnAppCommand::DisplayConnAppCommand(std::int32_t requestType, const char* objectName,
                                             std::int32_t objectType, std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds), requestType_(requestType), objectType_(objectType) {
  CopyAtMost48(objectName_, objectName);
}

DisplayConnAppCommand::DisplayConnAppCommand(const DisplayConnAppCommand& other)
    : DemandCommand(other.Timeout()), requestType_(other.requestType_), objectType_(other.objectType_) {
  std::memcpy(connectionId_, other.connectionId_, sizeof connectionId_);
  std::memcpy(objectName_, other.objectName_, sizeof objectName_);
}

DisplayConnAppCommand::~DisplayConnAppCommand() = default;

void DisplayConnAppCommand::convertConnectionID(unsigned char* destination) const {
  // The text ends at its terminator: missing digits count as 0.
  const std::size_t length = strnlen(connectionId_, 48);
  // All 24 bytes are written whatever the length, so the destination needs that much room. For the
  // text "1Fa" the first byte is 1 * 16 + 15 = 31, the second 10 * 16 + 0 = 160, the rest 0.
  for (std::size_t i = 0; i < 24; ++i) {
    const int high = 2 * i < length ? HexDigit(connectionId_[2 * i]) : 0;
    const int low = 2 * i + 1 < length ? HexDigit(connectionId_[2 * i + 1]) : 0;
    destination[i] = static_cast<unsigned char>(high * 16 + low);
  }
}

PCFMessage* DisplayConnAppCommand::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display QConnection command generated for connection=[%s], type=%d\n", connectionId_, requestType_);
  // These are the types whose case below calls one(); a new type that sends an id must be added
  // here too, or its bad digits would be read as 0.
  const bool byId = requestType_ == kHandlesOfOne || requestType_ == kOneBoth || requestType_ == kOneConnection;
  if (byId && !VYD_IsHexText(connectionId_, 48)) {
    // A connection id text that is no id names no connection; read anyway
    // it would name another one. The queue manager is not asked, and the
    // request ends as it ends for an id no connection has.
    return EndUnasked(nullptr, kUnknownObjectName);
  }
  PCFMessage* message = NewInquiry(85);  // inquire connection
  if (message == nullptr) return nullptr;
  unsigned char id[24];
  auto one = [&](std::int32_t info) {
    convertConnectionID(id);
    message->NewCFBSParameter(kConnectionId, id, 24);
    message->NewParameter1(kInfoType, info);
  };
  auto all = [&](std::int32_t info) {
    message->NewCFBSParameter(kGenericConnectionId, "", 0);
    message->NewParameter1(kInfoType, info);
  };
  switch (requestType_) {
    case kAllConnections: all(kInfoConnection); break;
    case kHandlesOfOne: one(kInfoHandle); break;
    case kAllHandles: all(kInfoHandle); break;
    case kAllBoth: all(kInfoAll); break;
    case kOneBoth: one(kInfoAll); break;
    case kBothByObject:
      all(kInfoAll);
      message->NewFilter3(1016, objectType_, kFilterEqual);
      message->NewFilter2(3046, objectName_, kFilterEqual);
      break;
    case kHandlesByObject:
      all(kInfoHandle);
      // Only the name narrows this variant; objectType_ is not sent.
      message->NewFilter2(3046, objectName_, kFilterEqual);
      break;
    case kOneConnection: one(kInfoConnection); break;
    default: break;
  }
  const std::int32_t attributes = 1009;
  message->NewParameterList1(1107, 1, &attributes);  // connection attributes: all
  return FinishInquiry(message);
}

char* DisplayConnAppCommand::GetCommandDescription() {
  // The longest text, handles by object, has 53 fixed characters and a name of at most 48, so 101
  // characters and the terminator fit.
  char text[160];
  switch (requestType_) {
    case kAllConnections: return NewText("DISPLAY CONN(*) TYPE(CONN) ALL");
    case kHandlesOfOne: std::snprintf(text, sizeof text, "DISPLAY CONN(%s) TYPE(HANDLE) ALL", connectionId_); break;
    case kAllHandles: return NewText("DISPLAY CONN(*) TYPE(HANDLE) ALL");
    case kAllBoth: std::snprintf(text, sizeof text, "DISPLAY CONN(%s) TYPE(ALL) ALL", connectionId_); break;
    case kBothByObject:
      std::snprintf(text, sizeof text, "DISPLAY CONN(*) TYPE(ALL) ALL WHERE( OBJNAME EQ %s )", objectName_);
      break;
    case kHandlesByObject:
      std::snprintf(text, sizeof text, "DISPLAY CONN(*) TYPE(HANDLE) ALL WHERE( OBJNAME EQ %s )", objectName_);
      break;
    case kOneConnection: std::snprintf(text, sizeof text, "DISPLAY CONN(%s) TYPE(CONN) ALL", connectionId_); break;
    // No snprintf ran for an unknown type, so the buffer must be made an empty text before it is
    // read.
    default: text[0] = '\0'; break;
  }
  return NewText(text);
}
