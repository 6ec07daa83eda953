// What the queue statistics histories share (QMQ_SH, QMQ_LH): the queue
// whose history answers a request, and one statistics record and one of its
// entries into a row of either table, by column name, so both tables show
// the same values the same way.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/CounterArithmetic.h"
#include "history/VYD_GetQueueStatistics_Data.h"
#include "tables/common/DerivedColumns.h"

// The columns one statistics entry of a queue gives (QMQ_SH, QMQ_LH and
// QMQUEUES): creation time, inhibits, opens, depths, triggers, counts, rates
// and the times to empty and full.
template <class Row>
void FillQueueEntryColumns(Row& row, const VYD_GetQueueStatistics_Data& record, const VYD_QueueStats& entry) {
  DateTimeColumn(row.qcrdat_tim, entry.creationDate, sizeof entry.creationDate, entry.creationTime,
                 sizeof entry.creationTime);
  row.qretintex = RetentionExpired(record.retentionInterval, entry.creationDate, sizeof entry.creationDate,
                                   entry.creationTime, sizeof entry.creationTime);
  row.qput_inh = entry.inhibitPut;
  row.qget_inh = entry.inhibitGet;
  row.qopopens = entry.openOutputCount;
  row.qipopens = entry.openInputCount;
  row.qcurdep = entry.currentDepth;
  row.qhighdep = entry.highDepth;
  row.qpctfull = QueuePercentFull(entry.currentDepth, record.maxDepth);
  row.qtrigg = entry.triggerControl;
  row.qttype = entry.triggerType;
  row.qtdepth = entry.triggerDepth;
  row.qtmsgpri = entry.triggerMsgPriority;
  // The entry's interval and counts may be 64-bit sums: derived values come
  // from them, the columns show them capped.
  row.int_time = counters::Count32(entry.interval);
  row.msgsput = counters::Count32(entry.enqueueCount);
  row.msgsread = counters::Count32(entry.dequeueCount);
  row.qreadrate = QueueRate(entry.interval, entry.dequeueCount);
  row.qputrate = QueueRate(entry.interval, entry.enqueueCount);
  const QueueTimes times = QueueTimesToEmptyAndFull(entry.interval, entry.currentDepth, record.maxDepth,
                                                    entry.enqueueCount, entry.dequeueCount);
  row.qtimezero = times.untilEmpty;
  row.qtimefull = times.untilFull;
  std::memcpy(row.qlastread, entry.lastGetTime, 16);
  std::memcpy(row.qlastput, entry.lastPutTime, 16);
  row.qtopens = counters::SaturatingAdd(entry.openInputCount, entry.openOutputCount);
}

// Every column but the origin columns (and a table's own extra columns).
// `aliasName` (48 characters), when not null, replaces the queue name.
template <class Row>
void FillQueueStatisticsRow(Row& row, const VYD_GetQueueStatistics_Data& record, const VYD_QueueStats& entry,
                            const char* aliasName) {
  std::memcpy(row.qname, aliasName != nullptr ? aliasName : record.queueName, 48);
  row.qdefstate = record.current;
  row.qdepthresh = record.depthHighLimit;
  row.qusage = record.usage;
  row.qdeftype = record.definitionType;
  row.qdepthrpct = counters::PercentInTenths(record.depthHighLimit);
  row.qmaxdep = record.maxDepth;
  std::memcpy(row.stg_class, record.storageClass, 8);
  PageSetText(row.pageset_id, record.pageSet);
  PageSetText(row.pool_id, record.bufferPool);
  row.qtype = record.queueType;
  std::memcpy(row.qsgname, record.qsgName, 4);
  std::memcpy(row.strname, record.structureName, 12);
  row.qsgdisp = record.qsgDisposition;
  std::memcpy(row.process, record.processName, 48);
  std::memcpy(row.initq, record.initQueueName, 48);

  std::memcpy(row.sdate_time, entry.timestamp, 16);
  row.cnttranpgm = row.msgsbrowsd = row.insizeavg = row.outsizeavg = 0;
  row.avgzbtime = row.avgapptime = row.curropexcl = 0;
  FillQueueEntryColumns(row, record, entry);
}

// The queue whose statistics history answers a request for `qname`: an
// alias queue answers with its base queue's history, under its own name.
// Sets queue to the queue to read (qname itself unless it is an alias) and,
// for an alias, aliasName to its 48-character name. Returns whether it is one.
bool StatisticsQueueOf(const char* qname, char (&queue)[49], char (&aliasName)[48]);
