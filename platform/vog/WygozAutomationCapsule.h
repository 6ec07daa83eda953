// WygozAutomationCapsule: one take-action command on its way from the
// framework to the product's command callback and back.
//
// The framework fills the command side; the callback answers with SetResults
// and SetMessage and calls FinishedAutomationCommand on the request. The
// capsule does not own its request.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

class wygoz;

class WygozAutomationCapsule {
 public:
  // `request` must outlive the capsule; `sourceTable` names the table the
  // command was issued against ("QORVTAKE" for a portal command).
  WygozAutomationCapsule(wygoz* request, const char* command, int isUTF8,
                         const char* user, int dataRowNum,
                         const char* sourceTable);
  WygozAutomationCapsule(const WygozAutomationCapsule&) = delete;
  WygozAutomationCapsule& operator=(const WygozAutomationCapsule&) = delete;

  wygoz* Request() const { return request_; }
  const char* Command() const { return command_.c_str(); }
  int IsUTF8command() const { return utf8_; }
  const char* User() const { return user_.c_str(); }
  int DataRowNum() const { return row_; }
  const char* SourceTable() const { return sourceTable_.c_str(); }

  void SetResults(int result);
  void SetMessage(const char* message);
  int Results() const;
  std::string Message() const;

  // Marks the command finished and wakes WaitFinished.
  void MarkFinished();
  bool Finished() const;
  // Waits up to `seconds` for MarkFinished; true when it came.
  bool WaitFinished(int seconds);

 private:
  wygoz* request_;  // not owned
  std::string command_;
  int utf8_;
  std::string user_;
  int row_;
  std::string sourceTable_;

  mutable std::mutex mutex_;  // guards the answer below
  std::condition_variable done_;
  int result_ = 0;
  std::string message_;
  bool finished_ = false;
};
