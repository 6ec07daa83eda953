/*
 * Selects queues by name pattern and definition type, and has the command server report on those
 * it names. Collect hands its commands this mask, the collection and the manager, while TestApply
 * is the filter that says whether a given resource is kept.
 */
#include "engine/QueueMask.h"

#include "engine/DisplayQueueCommand.h"
#include "engine/MonitoredResource.h"
#include "engine/ResetQueueStatisticsCommand.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/ZBNewException.h"

namespace {

constexpr std::int32_t kLocalQueue = 1;
constexpr std::int32_t kPredefined = 1;
constexpr std::int32_t kPermanentDynamic = 2;
constexpr std::int32_t kTemporaryDynamic = 3;

}  // namespace

QueueMask::QueueMask(const char* text, std::int32_t includePredefined, std::int32_t includePermDynamic,
                     std::int32_t includeTempDynamic, std::int32_t statistics)
    : ResourceMask(includePredefined, includePermDynamic, includeTempDynamic), text_{}, statistics_(statistics) {
  CopyMaskText(text_, text, kTextWidth);
}

QueueMask::~QueueMask() = default;

// The name test runs first, so the include flags matter only for a matching local queue. With only
// predefined included, a matching queue of type 1 and definition type 2 is rejected, while one of
// type 3 passes whatever its definition type. A local queue with a definition type outside 1 to 3,
// such as 0, is dropped.
int QueueMask::TestApply(MonitoredResource* resource) {
  if (resource == nullptr || TestApply(resource->Name()) == 0) return 0;
  if (resource->SubType() != kLocalQueue) return 1;
  switch (resource->DefinitionType()) {
    case kPredefined:
      return IncludePredefined() != 0 ? 1 : 0;
    case kPermanentDynamic:
      return IncludePermDynamic() != 0 ? 1 : 0;
    case kTemporaryDynamic:
      return IncludeTempDynamic() != 0 ? 1 : 0;
    default:
      return 0;
  }
}

void QueueMask::Collect(MonitoredResourceQueue& collection, ZBManagerResource& manager) {
  if (Superseded() != 0) return;
  SystemCommandServer* server = manager.CommandServer();
  // Without a command server this mask collects nothing in this pass and raises no exception of
  // its own.
  if (server == nullptr) return;
  std::int32_t timeout = manager.ManagerInquiryTimeout();
  SubmitAndWait(*server, new DisplayQueueCommand(this, &collection, &manager, timeout), kOomDisplayQueueCommand);
  if (statistics_ != 0) {
    SubmitAndWait(*server, new ResetQueueStatisticsCommand(this, &collection, &manager, timeout), kOomUnknown);
  }
}
