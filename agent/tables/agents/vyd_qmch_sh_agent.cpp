#include "tables/agents/vyd_qmch_sh_agent.h"

#include <cstring>

#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_GetChannelStatistics.h"
#include "requests/VYD_FindOriginNode.h"
#include "tables/agents/vyd_qmq_sh_agent.h"
#include "tables/common/DerivedColumns.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmch_sh_agent");

void vyd_qmch_sh_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmch_sh_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  chname_[0] = chconnam_[0] = mcajobnm_[0] = '\0';
  int nameCount = 0, connCount = 0, jobCount = 0;
  bool nameUsable = true, connUsable = true, jobUsable = true;
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (TakeShPrefilter(info, "CHNAME", chname_, sizeof chname_, &nameCount, &nameUsable)) continue;
    if (TakeShPrefilter(info, "CHCONNAM", chconnam_, sizeof chconnam_, &connCount, &connUsable)) continue;
    TakeShPrefilter(info, "MCAJOBNM", mcajobnm_, sizeof mcajobnm_, &jobCount, &jobUsable);
  }
  // A name that cannot narrow the fetch to one value fetches all.
  if (nameCount > 1 || !nameUsable) chname_[0] = '\0';
  if (connCount > 1 || !connUsable) chconnam_[0] = '\0';
  if (jobCount > 1 || !jobUsable) mcajobnm_[0] = '\0';
}

void vyd_qmch_sh_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmch_sh_agent::TakeSampleDestructor"); }

void vyd_qmch_sh_agent::FillRow(vyd_qmch_sh_row& row, const VYD_GetChannelStatistics_Data& record,
                                const VYD_ChanStats& e) {
  std::memcpy(row.chname, record.channelName, sizeof row.chname);
  std::memcpy(row.chconnam, record.connectionName, sizeof row.chconnam);
  row.chtype = record.channelType;
  row.chdefstate = record.current;

  std::memcpy(row.sdate_time, e.timestamp, 16);
  row.chstatus = e.channelStatus;
  row.chindoubt = e.inDoubtStatus;
  row.chmsgs = e.messages;
  row.chrate = ChannelRate(e.interval, e.bytesReceived, e.bytesSent);
  row.chbatcmp = e.batches;
  DateTimeColumn(row.chsdat_tim, e.startDate, sizeof e.startDate, e.startTime, sizeof e.startTime);
  std::memcpy(row.chcurluwid, e.currentLuwId, 16);
  row.chcurmsgs = e.currentMessages;
  row.chcurseqno = e.currentSeqNumber;
  std::memcpy(row.chlstluwid, e.lastLuwId, 16);
  row.chlstseqno = e.lastSeqNumber;
  DateTimeColumn(row.chlm_dttm, e.lastMsgDate, sizeof e.lastMsgDate, e.lastMsgTime, sizeof e.lastMsgTime);
  row.chxmitqd = e.xmitQueueDepth;
  row.int_time = e.interval;
  std::memcpy(row.locladdr, e.localAddress, 48);
  std::memcpy(row.rqmname, e.remoteQmName, 48);
  std::memcpy(row.mcajobnm, e.jobName, 28);
  row.chabysnt = e.bytesSent;
  row.chabyrcv = e.bytesReceived;
  row.chabusnt = e.buffersSent;
  row.chaburcv = e.buffersReceived;
  row.stcomprate = e.compressionRate[0];
  row.ltcomprate = e.compressionRate[1];
  row.stcomptime = e.compressionTime[0];
  row.ltcomptime = e.compressionTime[1];
  row.stexittime = e.exitTime[0];
  row.ltexittime = e.exitTime[1];
  row.stnettime = e.networkTime[0];
  row.ltnettime = e.networkTime[1];
  row.stxqtime = e.xmitQueueTime[0];
  row.ltxqtime = e.xmitQueueTime[1];
  std::memcpy(row.rappltag, e.remoteAppTag, 48);
  row.substate = e.substate;
  row.stbachz = e.batchSize[0];
  row.ltbachz = e.batchSize[1];
  row.xqmsgsa = e.xmitQMsgsAvailable;
  DateTimeColumn(row.ssl_d_t, e.sslKeyResetDate, sizeof e.sslKeyResetDate, e.sslKeyResetTime,
                 sizeof e.sslKeyResetTime);
  row.sslrkeys = e.sslKeyResets;
  row.dftcomphdr = e.headerCompression[0];
  row.lstcomhdr = e.headerCompression[1];
  row.dftcommsg = e.messageCompression[0];
  row.lstcommsg = e.messageCompression[1];
  row.mcastat = e.mcaStatus;
  row.stopreq = e.stopRequested;
}

void vyd_qmch_sh_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmch_sh_agent::TakeSample");
  if (origin_ == nullptr) return;
  VYD_GetChannelStatistics_Data* records = nullptr;
  VYD_GetChannelStatistics(chname_, chconnam_, origin_->QMgrName(), &records, 1, nullptr, 0, nullptr);
  vyd_qmch_sh_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  for (VYD_GetChannelStatistics_Data* record = records; record != nullptr; record = record->next) {
    for (const VYD_ChanStats* entry = record->rows; entry != nullptr; entry = entry->next) {
      FillRow(row, *record, *entry);
      AddData(reinterpret_cast<char*>(&row), 1);
    }
  }
  VYD_FreeData5(records);
}
