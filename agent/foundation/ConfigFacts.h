// Facts the foundation reads but does not own: the configuration hands over
// the first queue manager's REMOTE flag and the agent NAME once it has read
// the command file; the collection thread hands over the CCSID of the current
// connection at each connect and clears it when the connection goes. All
// calls are thread-safe; getters return copies.
#ifndef FOUNDATION_CONFIGFACTS_H
#define FOUNDATION_CONFIGFACTS_H

#include <cstddef>
#include <string>

class ConfigFacts {
 public:
  // REMOTE(YES) of the first manager of the command file (false until set).
  static void SetFirstManagerRemote(bool remote);
  static bool FirstManagerRemote();

  // The NAME of SET AGENT (empty until set). At most 32 characters are kept.
  static void SetAgentName(const char* name);
  static std::string AgentName();

  // CCSID of the current connection's queue manager; 0 = no connection.
  static void SetConnectionCCSID(int ccsid);
  static int ConnectionCCSID();

  // Back to the start state (tests, and a fresh read of the command file).
  static void Reset();

  static constexpr std::size_t kAgentNameMax = 32;
};

#endif  // FOUNDATION_CONFIGFACTS_H
