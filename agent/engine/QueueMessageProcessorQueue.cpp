/*
 * Keeps reply processors sorted by expiry, offers them messages and deletes those that finish or
 * expire. The order holds only while a queued processor's expiry stays unchanged, because nothing
 * sorts the list again. Process and TestTimeout walk by index, since a removal shifts the later
 * processors down.
 */
#include "engine/QueueMessageProcessorQueue.h"

#include "engine/QueueMessageProcessor.h"

namespace {
constexpr std::size_t kGrowth = 64;
}

QueueMessageProcessorQueue::QueueMessageProcessorQueue() { items_.reserve(kGrowth); }

QueueMessageProcessorQueue::~QueueMessageProcessorQueue() {
  for (QueueMessageProcessor* p : items_) delete p;
}

QueueMessageProcessorQueue& QueueMessageProcessorQueue::operator<<(QueueMessageProcessor* processor) {
  if (processor == nullptr) return *this;
  // Must come before the search, which compares expiries. Among 100, 160 and 160, a new 160 goes
  // to index 3 and a new 130 to index 1.
  processor->SetProcessorTimeout();
  std::size_t p = 0;
  // After every processor with an equal expiry: queuing order is kept.
  while (p < items_.size() && !(*processor < *items_[p])) ++p;
  if (items_.size() == items_.capacity()) items_.reserve(items_.capacity() + kGrowth);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(p), processor);
  return *this;
}

int QueueMessageProcessorQueue::Process(ZBMessage* message) {
  std::size_t i = 0;
  while (i < items_.size()) {
    QueueMessageProcessor* p = items_[i];
    if (!p->OKToProcess(message)) {
      ++i;
      continue;
    }
    // Asked before Process, because a finished processor is deleted before the answer is used.
    int handled = p->MessageHandled(message);
    if (p->Process(message) != 0) {
      Purge(i);  // the next processor moved into position i
    } else {
      ++i;
    }
    // With an answer of 0 the message goes on to the processors behind, so several can handle the
    // same one.
    if (handled != 0) return 1;
  }
  return 0;
}

int QueueMessageProcessorQueue::TestTimeout() {
  int expired = 0;
  std::size_t i = 0;
  while (i < items_.size()) {
    // An expired processor has run its TimeoutProcessing inside this call, before Purge deletes
    // it.
    if (items_[i]->TestTimeout() != 0) {
      Purge(i);
      expired = 1;
    } else {
      ++i;
    }
  }
  return expired;
}

std::int64_t QueueMessageProcessorQueue::FindNextTimeout() const {
  // An expiry of 0 sorts ahead of positive ones although it means never, so it is skipped: 0, 0,
  // 150, 170 gives 150.
  for (const QueueMessageProcessor* p : items_)
    if (p->Expiry() != 0) return p->Expiry();
  return 0;
}

int QueueMessageProcessorQueue::Purge(std::size_t position) {
  QueueMessageProcessor* p = Remove(position);
  if (p == nullptr) return 0;
  delete p;
  return 1;
}

QueueMessageProcessor* QueueMessageProcessorQueue::Remove(std::size_t position) {
  if (position >= items_.size()) return nullptr;
  QueueMessageProcessor* p = items_[position];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
  return p;
}

std::size_t QueueMessageProcessorQueue::Awaited() const {
  std::size_t n = 0;
  for (const QueueMessageProcessor* p : items_)
    if (!p->IsBackground()) ++n;
  return n;
}
