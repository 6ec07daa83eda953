// The columns the channel statistics tables share (QMCH_SH, QMCH_LH, QMCHANS):
// one statistics entry into a row of any of them, by column name, so all show
// the same values the same way.
#pragma once

#include <cstring>

#include "foundation/CounterArithmetic.h"
#include "history/VYD_ChanStats.h"
#include "tables/common/DerivedColumns.h"

// Every column taken from the entry alone. The record's own columns, the
// sample time, the retry counts and the transmission queue name are left to
// the tables that carry them.
template <class Row>
void FillChannelStatisticsRow(Row& row, const VYD_ChanStats& e) {
  row.chstatus = e.channelStatus;
  row.chindoubt = e.inDoubtStatus;
  // The interval and counters may be 64-bit sums: the rate comes from them,
  // the columns show them capped.
  row.chmsgs = counters::Count32(e.messages);
  row.chrate = ChannelRate(e.interval, e.bytesReceived, e.bytesSent);
  row.chbatcmp = counters::Count32(e.batches);
  DateTimeColumn(row.chsdat_tim, e.startDate, sizeof e.startDate, e.startTime, sizeof e.startTime);
  std::memcpy(row.chcurluwid, e.currentLuwId, sizeof row.chcurluwid);
  row.chcurmsgs = counters::Count32(e.currentMessages);
  row.chcurseqno = e.currentSeqNumber;
  std::memcpy(row.chlstluwid, e.lastLuwId, sizeof row.chlstluwid);
  row.chlstseqno = e.lastSeqNumber;
  DateTimeColumn(row.chlm_dttm, e.lastMsgDate, sizeof e.lastMsgDate, e.lastMsgTime, sizeof e.lastMsgTime);
  row.chxmitqd = e.xmitQueueDepth;
  row.int_time = counters::Count32(e.interval);
  std::memcpy(row.locladdr, e.localAddress, sizeof row.locladdr);
  std::memcpy(row.rqmname, e.remoteQmName, sizeof row.rqmname);
  std::memcpy(row.mcajobnm, e.jobName, sizeof row.mcajobnm);
  row.chabysnt = counters::Count32(e.bytesSent);
  row.chabyrcv = counters::Count32(e.bytesReceived);
  row.chabusnt = counters::Count32(e.buffersSent);
  row.chaburcv = counters::Count32(e.buffersReceived);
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
  std::memcpy(row.rappltag, e.remoteAppTag, sizeof row.rappltag);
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
