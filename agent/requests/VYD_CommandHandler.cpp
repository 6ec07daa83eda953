#include "requests/VYD_CommandHandler.h"

#include <atomic>
#include <cstring>
#include <string>

#include "foundation/Log.h"
#include "juv/ras1.h"
#include "vog/WygozAutomationCapsule.h"

RAS1_UNIT("VYD_CommandHandler");

namespace {

std::atomic<VYD_ManagerStatusFn> g_status{nullptr};
std::atomic<VYD_CommandRunnerFn> g_runner{nullptr};

// The framework prefixes the application: "ZB:DISPLAY QMGR".
const char* CommandText(const char* command) {
  if (command && std::strncmp(command, "ZB:", 3) == 0) return command + 3;
  return command ? command : "";
}

}  // namespace

void VYD_SetCommandHandlerHooks(VYD_ManagerStatusFn status, VYD_CommandRunnerFn runner) {
  g_status.store(status);
  g_runner.store(runner);
}

int VYD_CommandHandler(WygozAutomationCapsule* capsule) {
  RAS1_ENTRY("VYD_CommandHandler");
  if (capsule == nullptr) return kVYD_CommandFailed;
  const char* text = CommandText(capsule->Command());
  VYD_ManagerStatusFn status = g_status.load();
  VYD_CommandRunnerFn runner = g_runner.load();
  int result;
  std::string message;
  if (status == nullptr || status() != 1) {
    result = kVYD_CommandManagerInactive;
    message = "Queue manager is inactive.";
  } else if (runner == nullptr) {
    result = kVYD_CommandFailed;
    message = "Take-action commands are not carried out by this agent build.";
  } else {
    char response[1024] = {};
    result = runner(text, capsule->User(), response, static_cast<int>(sizeof response));
    message = response;
  }
  if (g_log) {
    g_log->LogMessage(89, text);
    g_log->LogMessage(91, message.c_str());
  }
  capsule->SetResults(result);
  capsule->SetMessage(message.c_str());
  capsule->MarkFinished();
  return result;
}
