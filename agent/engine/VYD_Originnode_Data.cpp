/*
 * Builds the fixed-width identity record once, in the constructor: the padded names come first,
 * then the node name is joined from the queue-manager name and either WYGOZ_HOSTNAME or the agent
 * name, and last that finished name is claimed. SetNameClaim must therefore run before
 * construction to have an effect. The descriptor a claim returns stays open until the destructor
 * closes it.
 */
#include "engine/VYD_Originnode_Data.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/GOZBaseContainer.h"
#include "foundation/Log.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/bss1.h"
#include "juv/ras1.h"
#include "vog/goz.h"

RAS1_UNIT("VYD_Originnode_Data");

namespace {

constexpr std::size_t kNodeWidth = 128;
constexpr std::size_t kNameWidth = 48;
// Both parts together; the separating colon and ":ZB" add 4, giving 32.
constexpr std::size_t kShortNames = 28;  // queue manager and agent or host name

// Null text leaves the field all blanks; longer text is cut at width, and no terminator is
// written.
void CopyPadded(char* field, std::size_t width, const char* text) {
  std::memset(field, ' ', width);
  if (text != nullptr) std::memcpy(field, text, strnlen(text, width));
}

std::atomic<VYD_Originnode_Data::NameClaim> g_nameClaim{nullptr};

}  // namespace

void VYD_Originnode_Data::SetNameClaim(NameClaim claim) { g_nameClaim.store(claim); }

VYD_Originnode_Data::~VYD_Originnode_Data() {
  if (nameLock_ >= 0) close(nameLock_);
}

VYD_Originnode_Data::VYD_Originnode_Data(const char* qmgrName, const char* hostName, std::int32_t platform,
                                         std::int32_t, std::int32_t ccsid)
    : platform_(platform), ccsid_(ccsid) {
  RAS1_ENTRY("VYD_Originnode_Data::VYD_Originnode_Data");
  CopyPadded(qmgrName_, kNameWidth, qmgrName);
  CopyPadded(hostName_, kNameWidth, hostName);

  std::string qmgr(qmgrName_, kNameWidth);
  qmgr = qmgr.substr(0, qmgr.find(' '));
  const char* agentName = pGOZBaseContainer != nullptr ? pGOZBaseContainer->szAgentName : "";
  const std::string agent(agentName != nullptr ? agentName : "");
  std::string name;

  const char* host = BSS1_GetEnv("WYGOZ_HOSTNAME");
  if (host != nullptr) {
    std::string h(host);
    if ((RAS1_FLAGS() & RAS1_DETAIL) && !agent.empty()) {
      RAS1_PRINTF("WYGOZ_HOSTNAME environment variable is set.\n");
      RAS1_PRINTF("SET AGENT NAME in the config file will be ignored.");
    }
    // The host keeps its length and the queue manager gives way: 25 and 10 characters cut the
    // latter to 18.
    if (qmgr.size() + h.size() > kShortNames) qmgr.resize(h.size() >= kShortNames ? 0 : kShortNames - h.size());
    GOZ_SetSubsystemId(qmgr.c_str());
    GOZ_SetNodeType("ZB");
    name = qmgr + ":" + h + ":ZB";
  } else {
    if (qmgr.size() + agent.size() <= kShortNames) {
      name = qmgr + ":" + agent;
    } else if (agent.size() <= 8) {
      // Only ever shortens, since the sum exceeds 28 here: an 8-character agent name leaves 20.
      qmgr.resize(kShortNames - agent.size());
      name = qmgr + ":" + agent;
    } else {
      // Only cut: padding a shorter name would put NULs inside the node name.
      if (qmgr.size() > 20) qmgr.resize(20);
      // With 20 characters and the colon, 8 of the agent name remain; a shorter queue-manager name
      // leaves it more.
      name = (qmgr + ":" + agent).substr(0, 29);
      if (g_log != nullptr) g_log->LogMessage(79);
    }
    name += ":ZB";
    GOZ_SetHostname(name.c_str());
  }
  std::memset(originNode_, ' ', kNodeWidth);
  std::memcpy(originNode_, name.data(), name.size() < kNodeWidth ? name.size() : kNodeWidth);

  if (NameClaim claim = g_nameClaim.load()) {
    std::string holder;
    nameLock_ = claim(name, &holder);
    if (nameLock_ == -2) {
      // Back to the field's "nothing held" value, as -2 is only an answer of the claim.
      nameLock_ = -1;
      std::snprintf(refusal_, sizeof refusal_,
                    "Another agent (%s) reports as node %s on this system; this one stops. Each agent needs a "
                    "node name of its own",
                    holder.c_str(), name.c_str());
      if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("%s\n", refusal_);
      TolvaExceptionHandler::Get()->Terminate(refusal_);
    }
  }
}
