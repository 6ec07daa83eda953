/*
 * Accumulates the statistics of one queue or message group, one updateStatistics call per message,
 * and hands out its names as blank-padded text. The group identifier is trimmed whenever it is
 * set, so isEqual and hash work on the same bytes.
 */
#include "history/VYD_MessageStatisticsSample.h"

#include <algorithm>
#include <cstring>

#include "foundation/TextHelpers.h"

namespace {

void CopyPadded(const std::string& text, char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return;
  // Text longer than the buffer is cut; "ABC" in 5 bytes becomes "ABC" and two blanks.
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(length));
  std::memcpy(buffer, text.data(), n);
  std::memset(buffer + n, ' ', static_cast<std::size_t>(length) - n);
}

std::uint32_t LittleEndian(const unsigned char* p, std::size_t n) {
  std::uint32_t v = 0;
  // Built by shifts, the value does not depend on the machine's byte order: bytes 01 02 give
  // 0x0201.
  for (std::size_t i = 0; i < n && i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

VYD_MessageStatisticsSample::VYD_MessageStatisticsSample(const std::string& qmgr, const std::string& queue,
                                                         const std::string& groupId, int mechanism, int latency,
                                                         std::time_t sampleTime)
    : qmgr_(qmgr), queue_(queue), mechanism_(mechanism), latency_(latency), sampleTime_(sampleTime) {
  setGroupIdentifier(groupId);
}

void VYD_MessageStatisticsSample::setGroupIdentifier(const std::string& id) {
  groupId_ = id;
  groupId_.resize(VYDTrimmedLength(groupId_.data(), groupId_.size()));
}

void VYD_MessageStatisticsSample::updateMaxMessageSize(std::int32_t size) {
  if (size > largestSize_) largestSize_ = size;
}

void VYD_MessageStatisticsSample::updateStatistics(double age, std::int32_t priority) {
  ++messageCount_;
  totalAge_ += age;
  if (age > longestAge_) longestAge_ = age;
  // The first message sets the shortest age whatever it is: an age of 0 (a
  // message put this hundredth, or by a clock ahead of ours) is a measure,
  // and taking it for "none yet" let the next message replace it, showing a
  // shortest age longer than that of messages counted before.
  if (messageCount_ == 1 || age < shortestAge_) shortestAge_ = age;
  // The longest age belongs to the highest priority seen so far, so a higher one restarts it: age
  // 50 at priority 4, then age 20 at priority 7, leaves 20, not 50.
  if (priority >= highestPriority_) {
    if (priority > highestPriority_) {
      highestPriority_ = priority;
      longestAgeAtHighest_ = 0.0;
    }
    if (age > longestAgeAtHighest_) longestAgeAtHighest_ = age;
  }
  // An age equal to the latency already counts as over it.
  if (age >= static_cast<double>(latency_)) ++overLatency_;
  // The check guards the ten-slot array; a message with another priority still counts in the
  // totals above.
  if (priority >= 0 && priority <= 9) ++byPriority_[priority];
}

void VYD_MessageStatisticsSample::getQueueManager(char* buffer, int length) const {
  CopyPadded(qmgr_, buffer, length);
}

void VYD_MessageStatisticsSample::getQueueName(char* buffer, int length) const { CopyPadded(queue_, buffer, length); }

void VYD_MessageStatisticsSample::getGroupIdentifier(char* buffer, int length) const {
  CopyPadded(groupId_, buffer, length);
}

bool VYD_MessageStatisticsSample::isEqual(const VYD_MessageStatisticsSample& other) const {
  // Mechanism, latency and sample time take no part, so samples of one group from different
  // browses are equal.
  return other.ClassId() == kClassId && qmgr_ == other.qmgr_ && queue_ == other.queue_ && groupId_ == other.groupId_;
}

std::uint32_t VYD_MessageStatisticsSample::hash() const {
  const auto* p = reinterpret_cast<const unsigned char*>(groupId_.data());
  const std::size_t n = groupId_.size();
  // With five to seven bytes the two words overlap: "ABCDE" gives "ABCD" xor "BCDE", 0x44434241 ^
  // 0x45444342 = 0x01070103.
  if (n > 4) return LittleEndian(p, 4) ^ LittleEndian(p + n - 4, 4);
  return LittleEndian(p, n);
}
