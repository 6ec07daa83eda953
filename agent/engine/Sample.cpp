/*
 * Reads names and integers out of one owned reply and hands that reply on from sample to sample.
 * Each lookup searches the message afresh with its own cursor, so lookups keep no position between
 * them and may come in any order. Once the message has been moved out, they answer as if the
 * parameter were absent.
 */
#include "engine/Sample.h"

#include <algorithm>

#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

namespace {

constexpr std::int32_t kDefaultSize = 256;
constexpr std::int32_t kQueueNameParm = 2016;
constexpr std::int32_t kChannelNameParm = 3501;
constexpr std::int32_t kConnectionNameParm = 3506;

// Copies the string under `cursor` into a destination of `size` bytes.
void CopyFromCursor(char* destination, int size, const PCFMessageIterator& cursor) {
  const char* text = cursor.String();
  // One byte is kept for the terminator: a 49-byte destination takes at most 48 characters.
  std::int32_t length = std::min<std::int32_t>(cursor.StringLength(), size - 1);
  if (text == nullptr || length <= 0) {
    destination[0] = '\0';
    return;
  }
  CopyString(destination, text, size - 1, length);
}

}  // namespace

Sample::Sample()
    : message_(new PCFMessage(kDefaultSize, PCFMessage::kMaximumSize)), time_(std::time(nullptr)), type_(0) {}

Sample::Sample(PCFMessage* message)
    : message_(message), time_(std::time(nullptr)), type_(message != nullptr ? message->Type() : 0) {}

Sample::~Sample() { delete message_; }

// The old message is deleted here, so text pointers that Find3 gave out from this sample are no
// longer valid.
Sample& Sample::operator<<(Sample& other) {
  // Moving a sample into itself would delete its own message and leave it with none.
  if (&other == this) return *this;
  delete message_;
  message_ = other.message_;
  time_ = other.time_;
  type_ = other.type_;
  // Otherwise both destructors would delete the same message.
  other.message_ = nullptr;
  return *this;
}

void Sample::ResourceName(char* destination, int size) {
  if (destination == nullptr || size <= 0) return;
  destination[0] = '\0';
  if (message_ == nullptr) return;
  message_->ResourceName(destination, size - 1);
}

void Sample::ConnectionName(char* destination, int size) {
  if (destination == nullptr || size <= 0) return;
  destination[0] = '\0';
  if (message_ == nullptr) return;
  PCFMessageIterator cursor(message_);
  if (message_->FindStruc(pcf::kString, kConnectionNameParm, &cursor)) CopyFromCursor(destination, size, cursor);
}

std::int32_t Sample::QueueType() { return Find1(kQueueNameParm, 20); }

std::int32_t Sample::ChannelType() { return Find1(kChannelNameParm, 1511); }

std::int32_t Sample::QueueDefType() { return Find1(kQueueNameParm, 7); }

std::int32_t Sample::Find1(std::int32_t nameParameter, std::int32_t parameter) {
  // A reply named by 3501 gives 0 for QueueType even if it carries an integer 20.
  if (message_ == nullptr || message_->ResourceType() != nameParameter) return 0;
  // Find2 leaves this untouched when the integer is absent, so callers cannot tell a missing value
  // from a reported 0.
  std::int32_t value = 0;
  Find2(parameter, &value);
  return value;
}

int Sample::Find2(std::int32_t parameter, std::int32_t* value) {
  if (message_ == nullptr) return 0;
  PCFMessageIterator cursor(message_);
  if (!message_->FindStruc(pcf::kInteger, parameter, &cursor)) return 0;
  if (value != nullptr) *value = cursor.IntegerValue();
  return 1;
}

std::int32_t Sample::Find3(std::int32_t parameter, const char** text) {
  if (text != nullptr) *text = nullptr;
  if (message_ == nullptr) return 0;
  PCFMessageIterator cursor(message_);
  if (!message_->FindStruc(pcf::kString, parameter, &cursor)) return 0;
  if (text != nullptr) *text = cursor.String();
  return cursor.StringLength();
}

void Sample::FindName(std::int32_t parameter, char (&name)[49]) {
  const char* text = nullptr;
  const std::int32_t length = Find3(parameter, &text);
  name[0] = '\0';
  if (text != nullptr) CopyString(name, text, 48, length);
}
