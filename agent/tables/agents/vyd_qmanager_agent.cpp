/*
 * Maps each manager record to a single wide row. The sample needs the origin node looked up
 * beforehand; it requests a record list, fills and adds a row for each record, and frees the list
 * at the end. A row is built in layers: everything is zeroed, text columns get their defaults, and
 * the record's values are written on top. That order matters because absent texts are skipped and
 * leave the default showing. The last group of columns is reached only when the origin is a
 * mainframe.
 */
#include "tables/agents/vyd_qmanager_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/OriginManagerName.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_GetManager.h"
#include "engine/VYD_GetManager_Data.h"
#include "tables/common/DerivedColumns.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmanager_agent");

namespace {

constexpr std::int32_t kMainframe = 1;

// Copies a fixed-width record text up to its first zero byte over the
// start of a column of the same or a larger width.
template <std::size_t N>
void CopyRecordText(char* column, std::size_t width, const char (&field)[N]) {
  // The zero byte itself is not copied, so the rest of the column keeps its default: "QM1"
  // replaces three bytes and leaves the blanks after it. A field filled to its last byte needs no
  // terminator, and a text wider than the column is cut.
  const std::size_t n = strnlen(field, N);
  std::memcpy(column, field, n < width ? n : width);
}

template <std::size_t N>
bool IsEmpty(const char (&field)[N]) {
  for (char c : field) {
    // Whatever follows the first zero byte is ignored, so two blanks, a zero and an X count as
    // empty, while a blank followed by an A does not. A field of nothing but blanks is empty too.
    if (c == '\0') return true;
    if (c != ' ') return false;
  }
  return true;
}

}  // namespace

void vyd_qmanager_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmanager_agent::TakeSampleConstructor");
  // May be null, in which case TakeSample adds no row.
  origin_ = VYD_FindOriginNode(DestinationNode());
}

void vyd_qmanager_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmanager_agent::TakeSampleDestructor"); }

void vyd_qmanager_agent::FillRow(vyd_qmanager_row& row, const VYD_Originnode_Data& origin,
                                 const VYD_GetManager_Data& r) {
  // Also gives the numeric mainframe columns the zeros they show on other platforms.
  std::memset(&row, 0, sizeof row);
  BlankColumn(row.originnode, sizeof row.originnode);
  BlankColumn(row.qmname, sizeof row.qmname);
  BlankColumn(row.host_name, sizeof row.host_name);
  BlankColumn(row.dlq_name, sizeof row.dlq_name);
  BlankColumn(row.zb_version, sizeof row.zb_version);
  BlankColumn(row.altdat_tim, sizeof row.altdat_tim);
  // The start time defaults to a zero timestamp, not to blanks. An empty startTime copies no bytes
  // further down and so leaves it in place.
  ZeroTimestamp(row.stdat_tim);
  // The other text columns hold blanks unless something is written there.
  BlankColumn(row.sys_name, sizeof row.sys_name);
  BlankColumn(row.host_jobn, sizeof row.host_jobn);
  BlankColumn(row.type, sizeof row.type);
  BlankColumn(row.msgsecure, sizeof row.msgsecure);
  BlankColumn(row.lm_dsname, sizeof row.lm_dsname);
  BlankColumn(row.qsgname, sizeof row.qsgname);
  BlankColumn(row.commandq, sizeof row.commandq);

  std::memcpy(row.originnode, origin.OriginNode(), sizeof row.originnode);
  CopyRecordText(row.qmname, sizeof row.qmname, r.qmgrName);
  CopyRecordText(row.host_name, sizeof row.host_name, r.hostName);
  CopyRecordText(row.stdat_tim, sizeof row.stdat_tim, r.startTime);
  row.status = r.Status();
  // Only the first byte is set; the rest of the column stays blank.
  row.type[0] = r.platformLetter;
  row.dlq_depth = r.dlqDepth;
  row.dlq_maxdp = r.dlqMaxDepth;
  row.q_total = r.queuesInAll;
  row.q_local = r.localQueues;
  row.q_remote = r.remoteQueues;
  row.q_alias = r.aliasQueues;
  row.q_xmit = r.xmitQueues;
  row.q_predef = r.predefinedQueues;
  row.q_perm_dyn = r.permDynQueues;
  row.q_temp_dyn = r.tempDynQueues;
  row.q_open = r.openCount;
  // This count is also the numerator of the ratio that follows: 3 of 40 queues give 3 * 1000 / 40
  // = 75. The product is formed in 64 bits because a count above 2,147,483 would overflow 32, and
  // a manager without queues gets 0 instead of a division by zero.
  row.q_hidep_c = r.highDepthQueues;
  // Per mille of the queues at or above their high-depth threshold.
  row.q_hidep_p = r.queuesInAll == 0
                      ? 0
                      : static_cast<std::int32_t>(static_cast<std::int64_t>(r.highDepthQueues) * 1000 / r.queuesInAll);
  row.q_put_inh = r.putInhibitedQueues;
  row.q_get_inh = r.getInhibitedQueues;
  row.ch_tact = r.activeChannels;
  row.ch_tinact = r.inactiveChannels;
  row.ch_tdoubt = r.indoubtChannels;
  row.ch_sendact = r.activeSenders;
  row.ch_sendina = r.inactiveSenders;
  row.ch_servact = r.activeServers;
  row.ch_servina = r.inactiveServers;
  row.ch_recvact = r.activeReceivers;
  row.ch_recvina = r.inactiveReceivers;
  row.ch_reqact = r.activeRequesters;
  row.ch_reqina = r.inactiveRequesters;
  // Copying an empty name would put its zero bytes over the blanks.
  if (!IsEmpty(r.deadLetterQueue)) std::memcpy(row.dlq_name, r.deadLetterQueue, sizeof row.dlq_name);
  // The value is compared as a signed byte: 2 gives Y and 3 gives N, but 0xFF becomes -1 and gives
  // Y.
  row.msgsecure[0] = static_cast<std::int8_t>(r.msgAccess) < 3 ? 'Y' : 'N';
  std::memcpy(row.zb_version, r.version, sizeof row.zb_version);
  row.ch_autocl = r.activeAutoClusterChannels;
  row.q_cluster = r.clusterQueues;
  // The date alone decides. Without one the time is ignored and a zero timestamp replaces the
  // blanks set earlier.
  if (!IsEmpty(r.alterationDate)) {
    DateTimeColumn(row.altdat_tim, r.alterationDate, sizeof r.alterationDate, r.alterationTime,
                   sizeof r.alterationTime);
  } else {
    ZeroTimestamp(row.altdat_tim);
  }
  row.ch_clusesn = r.clusterSenders;
  row.ch_clusasn = r.autoClusterSenders;
  row.ch_clusrcv = r.clusterReceivers;
  row.q_msgs = r.localMessages;
  row.ch_svrconn = r.svrconnInstances;
  // Channels in doubt are reported in ch_tdoubt and not added to this total.
  row.ch_total = r.activeChannels + r.inactiveChannels;
  if (!IsEmpty(r.commandQueue)) std::memcpy(row.commandq, r.commandQueue, sizeof row.commandq);

  // The origin's platform code decides here, not the record's platform letter. Other platforms
  // leave with blanks and zeros in the columns below.
  if (origin.Platform() != kMainframe) return;
  // There is no test for empty here, so zero bytes in the record do replace the blanks.
  std::memcpy(row.sys_name, r.systemName, sizeof row.sys_name);
  std::memcpy(row.host_jobn, r.jobName, sizeof row.host_jobn);
  row.timeout_ct = r.timeoutCount;
  row.hevent_cnt = r.mainframeEventCount;
  // Page sets: count, not available, full, average and highest use, average
  // and highest extents, average pages.
  std::int32_t* pageSets[] = {&row.ps_num_pse, &row.ps_na_pset, &row.ps_full_ps, &row.ps_avgusep,
                              &row.ps_hiuse_p, &row.ps_avg_ext, &row.ps_hi_ext,  &row.ps_avg_pg};
  // Position is the only link between figure and column: figure 0 goes to ps_num_pse and figure 7
  // to ps_avg_pg. Reordering one side alone would put values under the wrong headings.
  for (int i = 0; i < 8; ++i) *pageSets[i] = r.pageSetFigures[i];
  // Log: suspend, quiesce, percent full, offload status, full offload, log
  // available, backup tape, multiple tape.
  std::int32_t* log[] = {&row.lm_suspend, &row.lm_quiesce, &row.lm_pctfull, &row.lm_offstat,
                         &row.lm_fulloff, &row.lm_logaval, &row.lm_btape,   &row.lm_mtapep};
  // Paired by position in the same way, so figure 2 is the one shown as lm_pctfull.
  for (int i = 0; i < 8; ++i) *log[i] = r.logFigures[i];
  std::memcpy(row.lm_dsname, r.logDataSet, sizeof row.lm_dsname);
  std::memcpy(row.qsgname, r.qsgName, sizeof row.qsgname);
}

void vyd_qmanager_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmanager_agent::TakeSample");
  if (origin_ == nullptr) return;
  const OriginManagerName name(*origin_);
  VYD_GetManager_Data* list = nullptr;
  VYD_GetManager(name.Text(), &list, 0);
  vyd_qmanager_row row;
  for (VYD_GetManager_Data* record = list; record != nullptr;
       record = static_cast<VYD_GetManager_Data*>(record->next)) {
    // FillRow clears the row first, so nothing carries over from the previous record.
    FillRow(row, *origin_, *record);
    AddData(reinterpret_cast<char*>(&row), 1);
  }
  // The records must stay alive until the loop has followed the last next pointer.
  VYD_FreeData1(list);
}
