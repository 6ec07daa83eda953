/*
 * Holds what is known about one queue manager and owns the objects used to talk to it.
 * Installation facts are read once at construction, while the dead-letter queue name and command
 * level are inquired over the connection on request, so a connection must be installed first. Both
 * inquiries judge success by the thread's exception handler and leave a failure registered, so the
 * caller has to check the handler before going on.
 */
#include "engine/ZBManagerResource.h"

#include <cstring>

#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "foundation/MachineInfo.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/ZBInterface.h"

RAS1_UNIT("ZBManagerResource");

ZBManagerResource* g_monitoredManager = nullptr;
ZBInterface* g_currentConnection = nullptr;

namespace {

constexpr std::int32_t kSelectorDeadLetterQueue = 2006;  // ZBCA_DEAD_LETTER_Q_NAME
constexpr std::int32_t kSelectorCommandLevel = 31;       // ZBIA_COMMAND_LEVEL
constexpr std::int32_t kParamQMgrName = 2015;            // ZBCA_Q_MGR_NAME

// An API failure is logged here and left for the caller, who reports and
// removes it; anything else is left as it is.
void KeepApiFailure() {
  // The cycle removes an exception of this type after the dead-letter inquiry and goes on; one of
  // another type stays registered and keeps the sample pass from running.
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  if (handler->ExceptionType() == kZBExceptionType) handler->HandleAndKeep(0);
}

}  // namespace

ZBManagerResource::ZBManagerResource(const char* managerName, const char* replyQueueName)
    : MonitoredResource(this) {
  RAS1_ENTRY("ZBManagerResource::ZBManagerResource");
  // Zeroed in full and filled to one byte less than its size, so the last byte stays a terminator.
  std::memset(systemName_, 0, sizeof systemName_);
  GetSystemName(systemName_, sizeof systemName_ - 1);
  versionId_[0] = '\0';
  GetZBVersionID(versionId_, sizeof versionId_);
  startDate_[0] = '\0';
  startTime_[0] = '\0';
  GetZBMStartDateTime(nullptr, startDate_, startTime_);
  GetZBMPlatform(&platform_);
  VYDstrncpy(replyQueueName_, replyQueueName != nullptr ? replyQueueName : "", sizeof replyQueueName_);
  VYDstrncpy(managerName_, managerName != nullptr ? managerName : "", sizeof managerName_);
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("ManagerName is %s, DataCollectionQueueName is %s\n", managerName_, replyQueueName_);
}

ZBManagerResource::~ZBManagerResource() {
  RAS1_ENTRY("ZBManagerResource::~ZBManagerResource");
  Cleanup();
  // The command server first: it answers its pending demand requests.
  delete commandServer_;
  commandServer_ = nullptr;
  delete connection_;
  connection_ = nullptr;
  delete requestServer_;
  requestServer_ = nullptr;
  // Destroying a resource that is not the monitored one must leave the global pointer alone.
  if (g_monitoredManager == this) g_monitoredManager = nullptr;
}

void ZBManagerResource::Cleanup() {
  queueMasks_.clearAndDestroy();
  channelMasks_.clearAndDestroy();
  queues_.clearAndDestroy();
  channels_.clearAndDestroy();
  Sample empty;
  CurrentSample() << empty;
}

void ZBManagerResource::InsertResourceId(PCFMessage* message) {
  if (message != nullptr) message->NewParameter2(kParamQMgrName, managerName_);
}

void ZBManagerResource::GetDLQName(char* buffer, std::size_t size) {
  if (connection_ == nullptr || buffer == nullptr || size == 0) return;
  std::int32_t selector = kSelectorDeadLetterQueue;
  // One byte more than the 48 inquired, so the name stays terminated even when it fills the whole
  // field.
  char name[49] = {};
  connection_->ManagerInquire(1, &selector, 0, nullptr, 48, name);
  // An exception registered before the call also leads to the failure branch, and the inquired
  // name is then dropped.
  if (TolvaExceptionHandler::Get()->NoException()) {
    CopyString(buffer, name, static_cast<int>(size - 1), 48);
  } else {
    KeepApiFailure();
  }
}

void ZBManagerResource::SetFunctionLevel() {
  if (connection_ == nullptr) return;
  std::int32_t selector = kSelectorCommandLevel;
  // Inquired into a local, so a failed call leaves the level known so far in place.
  std::int32_t level = 0;
  connection_->ManagerInquire(1, &selector, 1, &level, 0, nullptr);
  if (TolvaExceptionHandler::Get()->NoException()) {
    commandLevel_ = level;
  } else {
    KeepApiFailure();
  }
}

void ZBManagerResource::SetConnection(ZBInterface* connection) {
  // Installing the same object again must not delete it; passing null just drops the current
  // connection.
  if (connection_ == connection) return;
  delete connection_;
  connection_ = connection;
}

void ZBManagerResource::SetCommandServer(SystemCommandServer* server) {
  if (commandServer_ == server) return;
  delete commandServer_;
  commandServer_ = server;
}

void ZBManagerResource::SetRequestServer(RequestServer* server) {
  if (requestServer_ == server) return;
  delete requestServer_;
  requestServer_ = server;
}

void ZBManagerResource::SetVersionId(const char* text) {
  // Null counts as empty text. A text of 40 characters gives n = 28, so the terminator lands in
  // the last byte of the 29.
  std::size_t n = text != nullptr ? strnlen(text, sizeof versionId_ - 1) : 0;
  if (n > 0) std::memcpy(versionId_, text, n);
  versionId_[n] = '\0';
}
