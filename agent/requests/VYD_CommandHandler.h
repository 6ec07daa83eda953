// The framework's command callback for take-action commands of the product
// "ZB", and the test that tells a portal command from one a situation fired.
#ifndef REQUESTS_VYD_COMMANDHANDLER_H
#define REQUESTS_VYD_COMMANDHANDLER_H

class WygozAutomationCapsule;
class wygoz;

// Result codes the handler answers besides the queue manager's reasons.
inline constexpr int kVYD_OriginUnknown = 9017;
inline constexpr int kVYD_CommandLevel110 = 9019;
inline constexpr int kVYD_CommandLevelUnknown = 9020;
inline constexpr int kVYD_ManagerLost = 9021;
inline constexpr int kVYD_NotAuthorized = 2035;
inline constexpr int kVYD_NoStorage = 9005;

// Decides, checks, prepares and runs one take-action command and answers the
// framework (SetResults, SetMessage, FinishedAutomationCommand). A portal
// command waits for its outcome; a situation's command is answered once it
// is queued. Returns 0 always.
int VYD_CommandHandler(WygozAutomationCapsule* capsule);

// 0 with *portal set when the origin is known: 1 for the portal's table
// "QORVTAKE", 0 for a request that carries an "ORIGINNODE" column. 1 when
// it cannot be told (no request, or no such column).
int DetermineType(wygoz* request, int dataRowNum, int* portal);

#endif  // REQUESTS_VYD_COMMANDHANDLER_H
