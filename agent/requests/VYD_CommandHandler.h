// The framework's command callback for take-action commands of the
// application "ZB".
#ifndef REQUESTS_VYD_COMMANDHANDLER_H
#define REQUESTS_VYD_COMMANDHANDLER_H

class WygozAutomationCapsule;

// Framework result codes of a take-action command.
constexpr int kVYD_CommandOK = 0;
constexpr int kVYD_CommandFailed = 1;
constexpr int kVYD_CommandManagerInactive = 2059;

// Answers one take-action command and marks the capsule finished. Returns
// the result set in the capsule.
int VYD_CommandHandler(WygozAutomationCapsule* capsule);

// How the handler reaches the monitored queue manager: the status word of
// its manager record (null: no queue manager), and a runner that carries a
// command to the queue manager and returns its result with the response
// text (null: this build carries no commands). Set by start-up.
using VYD_ManagerStatusFn = int (*)();
using VYD_CommandRunnerFn = int (*)(const char* command, const char* user, char* response, int responseSize);
void VYD_SetCommandHandlerHooks(VYD_ManagerStatusFn status, VYD_CommandRunnerFn runner);

#endif  // REQUESTS_VYD_COMMANDHANDLER_H
