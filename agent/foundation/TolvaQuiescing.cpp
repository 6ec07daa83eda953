/*
 * Turns a numeric quiesce reason into text and logs it once per object, under one message number
 * when the signal was ignored and another when monitoring ended.
 */
#include "foundation/TolvaQuiescing.h"

#include "foundation/Log.h"

namespace {

constexpr int kMonitoringEnded = 4;  // "Monitoring ended because of event: %s"
constexpr int kSignalIgnored = 14;   // "%s signal received, ignored"

// Entry i holds the text of reason i + 1, so the order is fixed: kQuiesceCtrlC (6) reads
// kReasons[5], "Ctrl-C Detected".
const char* const kReasons[25] = {
    "ZB Manager Quiescing",
    "Monitor Aborted",
    "Ctrl-Break Detected",
    "Floating Point Exception",
    "Invalid Instruction",
    "Ctrl-C Detected",
    "Memory Access Violation",
    "Program Terminated",
    "Hangup",
    "Quit",
    "End Process",
    "EMT Instruction",
    "Specification Exception",
    "Parameter not valid to subroutine",
    "Write on a pipe when there is no receiving process",
    "Alarm clock",
    "Interactive stop",
    "CPU time limit exceeded",
    "File size limit exceeded",
    "Input data has been stored into the HFT monitor mode ring buffer",
    "Virtual time alarm",
    "Migrate Process",
    "System crash imminent",
    "Programming exception",
    "Secure attention key",
};

}  // namespace

const char* TolvaQuiescing::ReasonText(int reason) {
  return reason >= 1 && reason <= 25 ? kReasons[reason - 1] : "";
}

void TolvaQuiescing::LogError() {
  // logged_ is set even when g_log is null, so a first call without a log also silences later
  // ones.
  if (logged_) return;
  if (g_log != nullptr) g_log->LogError(ignored_ ? kSignalIgnored : kMonitoringEnded, ReasonText(reason_));
  logged_ = 1;
}
