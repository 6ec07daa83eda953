/*
 * Carries one command and its answer between the framework and the callback, which may run on
 * different threads. The command side is set in the constructor and read without a lock; result,
 * message and finished flag share one mutex. The answering side must set result and message before
 * it marks the capsule finished, or a woken waiter can read an incomplete answer.
 */
#include "vog/WygozAutomationCapsule.h"

#include <chrono>

WygozAutomationCapsule::WygozAutomationCapsule(wygoz* request, const char* command,
                                               int isUTF8, const char* user,
                                               int dataRowNum, const char* sourceTable)
    : request_(request),
      command_(command ? command : ""),
      utf8_(isUTF8),
      user_(user ? user : ""),
      row_(dataRowNum),
      sourceTable_(sourceTable ? sourceTable : "") {}

void WygozAutomationCapsule::SetResults(int result) {
  std::lock_guard<std::mutex> guard(mutex_);
  result_ = result;
}

void WygozAutomationCapsule::SetMessage(const char* message) {
  std::lock_guard<std::mutex> guard(mutex_);
  message_ = message ? message : "";
}

int WygozAutomationCapsule::Results() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return result_;
}

std::string WygozAutomationCapsule::Message() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return message_;
}

void WygozAutomationCapsule::MarkFinished() {
  std::lock_guard<std::mutex> guard(mutex_);
  finished_ = true;
  done_.notify_all();
}

bool WygozAutomationCapsule::Finished() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return finished_;
}

bool WygozAutomationCapsule::WaitFinished(int seconds) {
  std::unique_lock<std::mutex> guard(mutex_);
  // The flag is tested before the first wait and after each wake, so an earlier finish returns
  // true at once and a spurious wake does not.
  return done_.wait_for(guard, std::chrono::seconds(seconds), [this] { return finished_; });
}
