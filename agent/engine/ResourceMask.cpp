#include "engine/ResourceMask.h"

#include <cstring>

#include "engine/MonitoredResource.h"
#include "engine/ResourceMaskQueue.h"
#include "engine/SystemCommand.h"
#include "engine/SystemCommandServer.h"
#include "foundation/TolvaExceptionHandler.h"

ResourceMask::ResourceMask(std::int32_t includePredefined, std::int32_t includePermDynamic,
                           std::int32_t includeTempDynamic)
    : superseded_(0),
      includePredefined_(includePredefined),
      includePermDynamic_(includePermDynamic),
      includeTempDynamic_(includeTempDynamic) {}

ResourceMask::~ResourceMask() = default;

bool ResourceMask::operator==(const ResourceMask& other) const {
  return std::strcmp(MaskName(), other.MaskName()) == 0;
}

bool ResourceMask::operator<(const ResourceMask& other) const {
  return std::strcmp(MaskName(), other.MaskName()) < 0;
}

void ResourceMask::CopyMaskText(char* out, const char* text, std::size_t width) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (n < width && text[n] != '\0' && (n == 0 || text[n - 1] != '*')) ++n;
    std::memcpy(out, text, n);
  }
  out[n] = '\0';
}

int ResourceMask::TestApply(const char* name) const {
  if (name == nullptr) return 0;
  const char* mask = MaskName();
  std::size_t i = 0;
  while (name[i] != '\0' && name[i] == mask[i] && mask[i] != '*') ++i;
  if (mask[i] == '*') return 1;
  bool nameEnded = name[i] == '\0' || name[i] == ' ';
  return nameEnded && mask[i] == '\0' ? 1 : 0;
}

int ResourceMask::TestSuperceded1(const char* otherText) const {
  if (otherText == nullptr) return 0;
  const char* text = MaskName();
  std::size_t i = 0;
  while (text[i] != '\0' && text[i] == otherText[i]) ++i;
  if (text[i] == otherText[i]) return 0;  // identical texts
  return otherText[i] == '*' ? 1 : 0;
}

int ResourceMask::TestSuperceded2(const ResourceMask& other) const { return TestSuperceded1(other.MaskName()); }

int ResourceMask::TestSuperceded3(const ResourceMaskQueue& collection) {
  // The collection finds a covering mask by its order, not by trying every
  // other mask: thousands of masks are marked at every connect.
  if (!collection.Covers(*this)) return 0;
  superseded_ = 1;
  return 1;
}

void ResourceMask::SubmitAndWait(SystemCommandServer& server, SystemCommand* command, int oomClassIndex) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  if (command == nullptr) {
    // Nothing to submit; say why once, without disturbing an exception
    // that is already registered for the caller.
    if (handler->NoException()) {
      handler->Create2(handler->OutOfMemory());
      handler->HandleAndRemove(oomClassIndex);
    }
    return;
  }
  // A command the server did not queue is still ours.
  if (server.Submit(command, 1) == 0) delete command;
  server.ProcessSysCommandMessages(1);
}
