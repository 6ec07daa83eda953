#include "tables/agents/vyd_rnodests_agent.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/NTEventLog.h"
#include "foundation/Log.h"
#include "history/VYD_PureEvents.h"
#include "juv/bss1.h"
#include "juv/ras1.h"
#include "tables/common/NodeStatus.h"
#include "tables/common/TableAgentCommon.h"
#include "vog/goz.h"

RAS1_UNIT("vyd_rnodests_agent");

static_assert(offsetof(vyd_rnodests_row, o4online) == kNodeStatusOnlineOffset,
              "SetOffline marks the o4online column");

namespace {

constexpr DWORD kEventConnected = 0x4000490D;
constexpr DWORD kEventReconnected = 0x4000490E;
constexpr DWORD kEventDisconnected = 0x4000490F;
constexpr WORD kInformationType = 0x0004;

// Set by the first node-status object of the process, never cleared. Objects
// are made on several framework threads: one of them must be the first.
std::atomic<bool> g_connectedOnce{false};

// The management server: the framework's, else WYGOZ_CELL_NAME, else
// "Unknown". Copied so a change of the environment cannot pull it away.
void ServerName(char* out, std::size_t size) {
  const char* name = GOZ_GetCurrentQRV();
  std::string cell;
  if (name == nullptr) {
    const char* set = BSS1_GetEnv("WYGOZ_CELL_NAME");
    if (set != nullptr) {
      cell = BSS1_GetEnvString("WYGOZ_CELL_NAME");
      name = cell.c_str();
    }
  }
  std::snprintf(out, size, "%s", name != nullptr ? name : "Unknown");
}

void ReportServerEvent(DWORD id, const char* server) { ReportToEventLog(kInformationType, id, "s", server); }

// A terminated text at the start of a column (cut to leave room for the
// terminator); the rest of the column keeps what it held.
void TerminatedText(char* column, std::size_t width, const char* text) {
  std::size_t n = text != nullptr ? ::strnlen(text, width - 1) : 0;
  if (n > 0) std::memcpy(column, text, n);
  column[n] = '\0';
}

// At most the whole column; terminated only when the text is shorter.
void TextTerminatedWhenShorter(char* column, std::size_t width, const char* text) {
  std::size_t n = text != nullptr ? ::strnlen(text, width) : 0;
  if (n > 0) std::memcpy(column, text, n);
  if (n < width) column[n] = '\0';
}

}  // namespace

int vyd_rnodests_agent::ParseHeartbeat(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  long long n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + (*p - '0');
    if (n > kMaxHeartbeatMinutes) return 0;
  }
  return static_cast<int>(n);
}

void vyd_rnodests_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_rnodests_agent::TakeSampleConstructor");
  char server[256];
  ServerName(server, sizeof server);
  std::memset(&row_, 0, sizeof row_);
  char host[33] = {0};
  DetermineLocalHost(host, sizeof host);
  TextTerminatedWhenShorter(row_.node, sizeof row_.node, host);
  TerminatedText(row_.nodetype, sizeof row_.nodetype, "V");
  std::memcpy(row_.expirytime, "9               ", sizeof row_.expirytime);
  TerminatedText(row_.online, sizeof row_.online, "  ");
  TerminatedText(row_.o4online, sizeof row_.o4online, "Y");
  TerminatedText(row_.product, sizeof row_.product, "ZB");
  TerminatedText(row_.version, sizeof row_.version, "07.01.00");
  TerminatedText(row_.affinities, sizeof row_.affinities, RemoteManagerProductAffinity());
  row_.sampleno = 0;
  TextTerminatedWhenShorter(row_.hostinfo, sizeof row_.hostinfo, GOZ_GetNodeInfo(""));
  BlankColumn(row_.hostloc, sizeof row_.hostloc);
  CopyTextColumn(row_.hostloc, sizeof row_.hostloc, GOZ_GetNodeLocation(""));

  char system[33] = {0};
  if (BSS1_Info(0, system, sizeof system) == nullptr || system[0] == '\0') {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Unable to get system name for this machine!");
    system[0] = '\0';
  }
  const std::string configured = BSS1_GetEnvString("WYGOZ_SYSTEM_NAME");
  if (!configured.empty()) std::snprintf(system, sizeof system, "%s", configured.c_str());
  TerminatedText(row_.sysname, sizeof row_.sysname, system);

  if (BSS1_GetEnv("WYGOZ_HEARTBEAT") != nullptr) {
    const std::string text = BSS1_GetEnvString("WYGOZ_HEARTBEAT");
    const int minutes = ParseHeartbeat(text.c_str());
    if (minutes >= 1) {
      _set_interval(minutes * 60);
      // "*INT: " and at most 8 digits leave the terminator inside the column.
      char expiry[sizeof row_.expirytime + 1];
      const int n = std::snprintf(expiry, sizeof expiry, "*INT: %d", minutes);
      std::memcpy(row_.expirytime, expiry, static_cast<std::size_t>(n) + 1);
      if (RAS1_FLAGS() & RAS1_STATE) RAS1_PRINTF("Using user defined heartbeat of %d minutes.", minutes);
    } else if (RAS1_FLAGS() & RAS1_ERROR) {
      RAS1_PRINTF("User defined heartbeat interval %.64s is invalid, using default.", text.c_str());
    }
  }

  // Registered only now that the row is complete: SetOffline may send it
  // from the exit callbacks' thread at any moment. The connection is told
  // after that, so a stop that follows the news always finds the row to
  // send offline.
  VYD_SetNodeStatus(Handle(), reinterpret_cast<char*>(&row_));
  if (!g_connectedOnce.exchange(true)) {
    if (g_log) g_log->LogMessage(87, "Successfully Connected to", server);
    ReportServerEvent(kEventConnected, server);
  } else {
    if (g_log) g_log->LogMessage(87, "Successfully Reconnected to", server);
    ReportServerEvent(kEventReconnected, server);
  }
  VYD_SetAgentOnline(true);
  if (g_pureEvents) g_pureEvents->SetInitWaitTime();
}

void vyd_rnodests_agent::TakeSampleDestructor() {
  RAS1_ENTRY("vyd_rnodests_agent::TakeSampleDestructor");
  const int stillOpen = VYD_ClearNodeStatus(Handle());
  char server[256];
  ServerName(server, sizeof server);
  if (g_log) {
    g_log->LogMessage(87, "Disconnected from", server);
  } else {
    Log temporary;
    temporary.LogMessage(87, "Disconnected from", server);
  }
  ReportServerEvent(kEventDisconnected, server);
  // The node stays online while another node-status request is open.
  if (stillOpen == 0) VYD_SetAgentOnline(false);
  if (g_pureEvents) g_pureEvents->UnSetInitWaitTime();
}

void vyd_rnodests_agent::TakeSample() {
  RAS1_ENTRY("vyd_rnodests_agent::TakeSample");
  ClearCount();
  GOZ_GenerateTimeStamp(row_.timestamp, 0);
  ++row_.sampleno;
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("VYD Agent version=%s", row_.version);
  AddData(reinterpret_cast<char*>(&row_), 1);
}
