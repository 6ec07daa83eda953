// The origin-node record: the managed-system name under which the agent
// reports its queue manager ("QM1:agent:ZB", at most 32 characters), with
// the queue manager's name, host name, platform and CCSID. One per agent,
// owned by the monitored resource, built once and never replaced; every
// table row starts with its first three fields.
#ifndef ENGINE_VYD_ORIGINNODE_DATA_H
#define ENGINE_VYD_ORIGINNODE_DATA_H

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/PZMemoryManager.h"

class VYD_Originnode_Data : public PZMemoryManager {
 public:
  // Builds the origin-node name from the queue-manager name (cut at its
  // first blank), and WYGOZ_HOSTNAME when set, else the configured agent
  // name (SET AGENT NAME). `one` is the constant 1 the caller passes.
  // With a name claim set (see SetNameClaim), a name another agent of this
  // system reports under stops this agent (the exception handler's fatal
  // stop) instead of reporting beside it.
  VYD_Originnode_Data(const char* qmgrName, const char* hostName, std::int32_t platform, std::int32_t one,
                      std::int32_t ccsid);
  // Releases the name claimed.
  ~VYD_Originnode_Data();
  VYD_Originnode_Data(const VYD_Originnode_Data&) = delete;
  VYD_Originnode_Data& operator=(const VYD_Originnode_Data&) = delete;

  // 128 characters, blank-padded, not terminated.
  const char* OriginNode() const { return originNode_; }
  // 48 characters each, blank-padded, not terminated.
  const char* QMgrName() const { return qmgrName_; }
  const char* HostName() const { return hostName_; }
  std::int32_t Platform() const { return platform_; }
  std::int32_t CCSID() const { return ccsid_.load(); }
  // Refreshed when the manager reply is parsed.
  void SetCCSID(std::int32_t ccsid) { ccsid_.store(ccsid); }

  // Two agents of one system under one managed-system name (one queue
  // manager twice, or two whose long names are cut to the same node name)
  // would report as one node: each one's rows, events and history would
  // be taken for the other's. The program sets a claim that makes the name
  // this agent's alone while the record lives: it answers a descriptor that
  // holds the name (closed with the record), -1 when nothing is held, or -2
  // when another agent holds it (`holder` then says which). None set:
  // nothing is claimed.
  using NameClaim = int (*)(const std::string& name, std::string* holder);
  static void SetNameClaim(NameClaim claim);

 private:
  char originNode_[128];
  char qmgrName_[48];
  char hostName_[48];
  std::int32_t platform_;
  std::atomic<std::int32_t> ccsid_;
  int nameLock_ = -1;       // descriptor holding the name, or -1
  char refusal_[256] = {};  // the fatal stop's text; outlives the stop
};

#endif  // ENGINE_VYD_ORIGINNODE_DATA_H
