#include "engine/SystemCommand.h"

#include <cstring>

#include "engine/Sample.h"
#include "engine/ZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("SystemCommand");

namespace {

// Error replies that are expected answers rather than faults: unknown
// object, command failed, and two "nothing to show" reasons.
bool QuietReason(std::int32_t reason) { return reason == 2085 || reason == 3008 || reason == 4032 || reason == 3065; }

constexpr std::int32_t kReasonPartial = 33844;
constexpr std::int32_t kReasonContinue = 2101;

}  // namespace

SystemCommand::SystemCommand(std::int32_t timeoutSeconds) : QueueMessageProcessor(timeoutSeconds) {
  std::memset(correlId_, 0, sizeof correlId_);
  std::memset(altUserId_, ' ', 12);
  altUserId_[12] = '\0';
}

SystemCommand::~SystemCommand() = default;

void SystemCommand::SetCorrelId(const unsigned char* id24) { std::memcpy(correlId_, id24, sizeof correlId_); }

void SystemCommand::SetAltUserId(const char* id) {
  std::memset(altUserId_, ' ', 12);
  if (id != nullptr) {
    std::size_t n = strnlen(id, 12);
    std::memcpy(altUserId_, id, n);
  }
  altUserId_[12] = '\0';
}

int SystemCommand::OKToProcess(ZBMessage* message) {
  if (message == nullptr) return 0;
  return std::memcmp(message->CorrelId(), correlId_, sizeof correlId_) == 0 &&
                 std::memcmp(message->Format(), "ZBADMIN ", 8) == 0
             ? 1
             : 0;
}

int SystemCommand::Process(ZBMessage* message) {
  RAS1_ENTRY("SystemCommand::Process");
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* reply = new PCFMessage(0, PCFMessage::kMaximumSize);
  if (reply == nullptr) {
    handler->Create2(handler->OutOfMemory());
  } else if (handler->NoException()) {
    *reply << *message;
  }

  switch (handler->ExceptionType()) {
    case kZBNewExceptionType:
      handler->HandleAndKeep(2);
      delete reply;
      return 1;
    case kMessageTranExceptionType:
      // The reply cannot be read, and the command ends without the rest:
      // whoever counts on its answers must know they never came, or the
      // resources it would have refreshed look gone.
      handler->HandleAndRemove(0);
      if (lostReplies_ != nullptr) ++*lostReplies_;
      delete reply;
      return 1;
    default:
      break;
  }
  // Texts left in a character set that could not be converted (message 22
  // said so) name nothing the agent knows: taken, the reply would make
  // resources of unreadable names and leave the real ones unrefreshed. It is
  // dropped like a reply that could not be read at all.
  if (reply != nullptr && handler->NoException() && reply->TextsUnread() && ReadsTexts()) {
    if (lostReplies_ != nullptr) ++*lostReplies_;
    delete reply;
    return 1;
  }

  // A reply sent again (a command server restarted in the middle of an
  // answer) would be taken twice: a reset's counts added twice, a status
  // instance shown as two partners. It is dropped, and the set still ends
  // at its last reply.
  if (reply != nullptr && handler->NoException() && RepeatedReply(reply->SequenceNumber())) {
    if (RAS1_FLAGS() & RAS1_DETAIL)
      RAS1_PRINTF("Reply to command repeats sequence %d; dropped.\n", reply->SequenceNumber());
    delete reply;
    return 0;
  }

  if (reply != nullptr && handler->NoException()) {
    if (reply->Control() == 1) repliesExpected_ = LastReplyCount(reply->SequenceNumber());
    if (reply->CompCode() != 0) {
      std::int32_t reason = reply->Reason();
      if (!QuietReason(reason) && g_log != nullptr) g_log->LogError(9, reply->CompCode(), reason);
      if (reason == kReasonPartial && g_monitoredManager != nullptr) g_monitoredManager->SetPartialCollection(1);
      if (reason != kReasonContinue) {
        delete reply;
        return 1;
      }
    }
    Sample* sample = new Sample(reply);  // owns the reply from here on
    if (sample == nullptr) {
      delete reply;
      if (handler->NoException()) handler->Create2(handler->OutOfMemory());
      handler->HandleAndKeep(4);
    } else {
      if (handler->NoException()) {
        ProcessSample(sample);
      } else if (handler->ExceptionType() == kZBNewExceptionType) {
        handler->HandleAndKeep(4);
      }
      delete sample;
    }
    reply = nullptr;
  }
  delete reply;

  if (!handler->NoException()) return 1;
  ++repliesReceived_;
  // Unnumbered replies may count past the last one's sequence number.
  return repliesExpected_ > 0 && repliesReceived_ >= repliesExpected_ ? 1 : 0;
}
