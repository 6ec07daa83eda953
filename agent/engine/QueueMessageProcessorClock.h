// The clock the reply machinery reads: whole seconds for expiry times, and
// the wait of a reply-queue get. The readers of the queue manager's queues
// time their attempts to open a lost queue again by it too.
//
// The real clock is the system's monotonic clock and waits as asked. Tests
// install a manual clock so that time-outs of 60 seconds pass in a few
// milliseconds: it lets a get wait only briefly and, when that get came back
// empty, counts the whole asked interval as elapsed.
#ifndef ENGINE_QUEUEMESSAGEPROCESSORCLOCK_H
#define ENGINE_QUEUEMESSAGEPROCESSORCLOCK_H

#include <atomic>
#include <cstdint>

class QueueMessageProcessorClock {
 public:
  virtual ~QueueMessageProcessorClock() = default;

  // Current time in whole seconds; never 0 (0 means "no expiry").
  virtual std::int64_t Now() = 0;
  // The wait (ms) a get should really make when the loop wants `askedMs`.
  virtual std::int32_t GetWait(std::int32_t askedMs) { return askedMs; }
  // Told after a get that waited for `askedMs` and found nothing.
  virtual void WaitedEmpty(std::int32_t askedMs) { (void)askedMs; }
  // A running time in seconds with fractions, for stopwatches.
  virtual double StopwatchSeconds();

  // The clock in use: the installed one, else the real clock.
  static QueueMessageProcessorClock* Current();
  // Installs `clock` (null: back to the real clock). The clock must stay
  // alive while it is installed; install only while no reply loop runs.
  static void Install(QueueMessageProcessorClock* clock);
};

// Test clock: time moves only when told, or by the waits that came back
// empty. A get really waits at most `realWaitMs`, which must be long enough
// for the stand-in to answer, or a busy machine turns slow replies into
// time-outs.
class ManualProcessorClock : public QueueMessageProcessorClock {
 public:
  explicit ManualProcessorClock(std::int64_t start = 1000000, std::int32_t realWaitMs = 250)
      : now_(start), realWaitMs_(realWaitMs) {}
  std::int64_t Now() override { return now_.load(); }
  std::int32_t GetWait(std::int32_t askedMs) override { return askedMs < realWaitMs_ ? askedMs : realWaitMs_; }
  void WaitedEmpty(std::int32_t askedMs) override { now_ += (askedMs + 999) / 1000; }
  double StopwatchSeconds() override { return static_cast<double>(now_.load()); }
  void Advance(std::int64_t seconds) { now_ += seconds; }

 private:
  std::atomic<std::int64_t> now_;  // seconds
  std::int32_t realWaitMs_;        // longest real wait of a get
};

#endif  // ENGINE_QUEUEMESSAGEPROCESSORCLOCK_H
