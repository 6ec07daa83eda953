#include "engine/SystemCommandServer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/SystemCommand.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/Signals.h"
#include "foundation/ZBQueueException.h"
#include "foundation/ZBShutdown.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/ZBPutMessageOptions.h"

RAS1_UNIT("SystemCommandServer");

namespace {

constexpr std::int32_t kOpenCommandQueue = 0x2010;  // output, fail if quiescing
constexpr std::int32_t kPutNoSyncpoint = 4;
constexpr std::int32_t kSelectorOpenInputCount = 17;
constexpr std::int32_t kMsgTypeRequest = 1;

}  // namespace

SystemCommandServer::SystemCommandServer(const char* commandQueueName, const char* replyQueueName,
                                         const char* modelQueueName, ZBInterface* connection)
    : QueueMessageServer(replyQueueName, connection, modelQueueName) {
  RAS1_ENTRY("SystemCommandServer::SystemCommandServer");
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  if (!handler->NoException()) return;
  commandQueue_ = new ZBOpenQueue(connection, commandQueueName, kOpenCommandQueue);
  if (commandQueue_ == nullptr) {
    handler->TerminateOnNoMemory("ZBOpenQueue");
    return;
  }
  if (!handler->NoException()) {
    handler->HandleAndKeep(0);
    delete commandQueue_;
    commandQueue_ = nullptr;
  }
}

SystemCommandServer::~SystemCommandServer() {
  RAS1_ENTRY("SystemCommandServer::~SystemCommandServer");
  delete commandQueue_;
  commandQueue_ = nullptr;
  GiveUpPending(false);
  delete submitMessage_;
}

void SystemCommandServer::GiveUpPending(bool awaitedOnly) {
  // Pending commands go without their time-out handling; whoever waits on
  // one (an inquiry, a take action) is answered as manager inactive first.
  std::size_t i = 0;
  while (i < submitted_.entries()) {
    if (awaitedOnly && submitted_.at(i)->IsBackground()) {
      ++i;
      continue;
    }
    QueueMessageProcessor* p = submitted_.Remove(i);
    if (SystemCommand* command = dynamic_cast<SystemCommand*>(p)) command->CompleteManagerInactive();
    delete p;
  }
}

int SystemCommandServer::Submit(SystemCommand* command, int removeQueueException) {
  RAS1_ENTRY("SystemCommandServer::Submit");
  if (command == nullptr) return 0;
  submitMessage_ = command->PCFCommand();
  if (submitMessage_ == nullptr) {
    ++failedSubmits_;
    return 0;
  }
  TryBlock1(command);
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  int type = handler->ExceptionType();
  if (type == 0 && submitMessage_ == nullptr) return 1;  // queued: ours now
  ++failedSubmits_;
  if (type == kZBQueueExceptionType && removeQueueException != 0) handler->HandleAndRemove(0);
  delete submitMessage_;
  submitMessage_ = nullptr;
  return 0;
}

void SystemCommandServer::TryBlock1(SystemCommand* command) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* message = submitMessage_;
  if (message == nullptr || !handler->NoException()) return;
  if (commandQueue_ == nullptr) {
    handler->Create2(ZBQueueException(nullptr, ZBOP_PUT, 9102, 0));
    return;
  }
  ZBPutMessageOptions pmo(kPutNoSyncpoint, 0);
  message->SetReplyToQ(QueueName());
  message->SetMsgType(kMsgTypeRequest);
  // An unread command dies when its processor gives up (tenths of a second).
  if (command->Timeout() > 0) {
    // In 64 bits: a long sampling interval must not wrap into a short or
    // negative expiry; beyond the largest the field holds, the largest.
    const std::int64_t tenths = static_cast<std::int64_t>(command->Timeout()) * 10;
    message->GetZBMD()->Expiry = static_cast<std::int32_t>(std::min<std::int64_t>(tenths, INT32_MAX));
  }
  message->SetFormat1("ZBADMIN ");
  const char* alt = command->AltUserId();
  char altUser[13];
  const char* altArg = nullptr;
  if (alt[0] != ' ' && alt[0] != '\0') {
    std::memcpy(altUser, alt, sizeof altUser);
    for (int i = 11; i >= 0 && altUser[i] == ' '; --i) altUser[i] = '\0';
    altArg = altUser;
  }
  commandQueue_->Put(message, &pmo, nullptr, nullptr, altArg);
  if (!handler->NoException()) return;
  command->SetCorrelId(message->MsgId());
  command->CountLostRepliesIn(&lostReplies_);  // the server outlives the commands it owns
  delete message;
  submitMessage_ = nullptr;
  submitted_ << command;
}

void SystemCommandServer::ProcessSysCommandMessages(int wait) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  bool timedOut = false;
  for (;;) {
    ProcessMessages(wait, submitted_);
    if (ReadFailed()) {
      GiveUpPending(true);
      break;
    }
    // A command that ran out of time registers its time-out, and that ends
    // the read loop. Commands queued a second later (or still answering)
    // would then wait for whatever reads the reply queue next, a sample
    // pass minutes away, far past their own time-out: read on for them and
    // leave the time-out registered at the end.
    const TolvaExceptionFacts e = handler->Facts();
    if (wait == 0 || e.type != kZBShutdownType || e.operation != ZBOP_TIMEOUT || submitted_.Awaited() == 0) break;
    handler->Remove();
    timedOut = true;
    if (IsQuiescing()) break;
  }
  if (timedOut && handler->NoException()) handler->Create2(ZBShutdown(0, 0, nullptr, ZBOP_TIMEOUT));
}

int SystemCommandServer::TestCommandServer() {
  RAS1_ENTRY("SystemCommandServer::TestCommandServer");
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  std::int32_t count = 0;
  if (commandQueue_ != nullptr) {
    std::int32_t selector = kSelectorOpenInputCount;
    commandQueue_->inquire(1, &selector, 1, &count, 0, nullptr);
    if (!handler->NoException()) {
      handler->HandleAndRemove(0);
      count = 0;
    }
  }
  if (count == 0) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("SZB Command Server Possibly Not Ready...\n");
    return 0;
  }
  return 1;
}
