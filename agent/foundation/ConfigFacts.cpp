/*
 * Keeps three process-wide facts, two in separate atomics and the name under a mutex, so a reader
 * may see one change before another.
 */
#include "foundation/ConfigFacts.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> g_remote{false};
std::atomic<int> g_ccsid{0};
std::mutex g_nameLock;  // guards g_agentName
std::string& AgentNameStorage() {
  // Never destroyed: threads may read it while the process exits.
  static std::string* name = new std::string;
  return *name;
}

}  // namespace

void ConfigFacts::SetFirstManagerRemote(bool remote) { g_remote.store(remote); }
bool ConfigFacts::FirstManagerRemote() { return g_remote.load(); }

void ConfigFacts::SetAgentName(const char* name) {
  std::string value = name != nullptr ? name : "";
  // Counts bytes: a 40-byte name keeps its first 32.
  if (value.size() > kAgentNameMax) value.resize(kAgentNameMax);
  std::lock_guard<std::mutex> guard(g_nameLock);
  AgentNameStorage() = value;
}

std::string ConfigFacts::AgentName() {
  std::lock_guard<std::mutex> guard(g_nameLock);
  // The copy is complete before guard unlocks.
  return AgentNameStorage();
}

void ConfigFacts::SetConnectionCCSID(int ccsid) { g_ccsid.store(ccsid); }
int ConfigFacts::ConnectionCCSID() { return g_ccsid.load(); }

void ConfigFacts::Reset() {
  g_remote.store(false);
  g_ccsid.store(0);
  // SetAgentName takes g_nameLock itself; holding it here too would deadlock, as std::mutex is not
  // recursive.
  SetAgentName("");
}
