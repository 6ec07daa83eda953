/*
 * Builds the history row of one channel instance, in one of two ways. The first constructor
 * presets the text fields, walks the status reply and sends each parameter by its type to a lookup
 * that returns the row field for its id, or null when the row does not keep it; the transmission
 * queue's depth is added last. The second constructor makes the row of a stopped instance out of
 * its newest sample, with a new timestamp, its own status and zero counters.
 */
#include "history/GOZSTHChannelSample.h"

#include <algorithm>
#include <cstring>

#include "engine/ChannelConnectionResource.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueResource.h"
#include "engine/ZBManagerResource.h"
#include "history/GOZStatsSettings.h"
#include "vog/goz.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

namespace {

void Fill(char* field, std::size_t width, char c) { std::memset(field, c, width); }

// Writes only the bytes that arrived and adds no terminating null: 5 bytes of text in an 8-byte
// field leave 3 bytes of the earlier fill. A null or empty text leaves the whole fill in place.
void CopyText(const PCFMessageIterator& cursor, char* field, std::size_t width) {
  const char* text = cursor.String();
  const std::int32_t length = cursor.StringLength();
  if (text != nullptr && length > 0)
    std::memcpy(field, text, std::min<std::size_t>(width, static_cast<std::size_t>(length)));
}

// A two-value list, or -1 and -1 for any other count.
void CopyPair(const PCFMessageIterator& cursor, std::int32_t* pair) {
  if (cursor.Count() == 2) {
    pair[0] = static_cast<std::int32_t>(cursor.ListValue(0));
    pair[1] = static_cast<std::int32_t>(cursor.ListValue(1));
  } else {
    pair[0] = -1;
    pair[1] = -1;
  }
}

// The result points into `row`, so the caller writes straight to the field. An id belongs either
// here or in CounterField, not in both, because the caller tries the two for each integer.
std::int32_t* IntegerField(VYD_ChanStats& row, std::int32_t parameter) {
  switch (parameter) {
    case 1532: return &row.currentSeqNumber;
    case 1528: return &row.inDoubtStatus;
    case 1523: return &row.instanceType;
    case 1527: return &row.channelStatus;
    case 1543: return &row.stopRequested;
    case 1529: return &row.lastSeqNumber;
    case 1542: return &row.mcaStatus;
    case 1540: return &row.longRetriesLeft;
    case 1541: return &row.shortRetriesLeft;
    case 1609: return &row.substate;
    case 1608: return &row.xmitQMsgsAvailable;
    case 1610: return &row.sslKeyResets;
    default: return nullptr;
  }
}

// The traffic counters: 32-bit in the reply, kept in the row's 64-bit fields
// (differences and sums of them grow past 32 bits).
std::int64_t* CounterField(VYD_ChanStats& row, std::int32_t parameter) {
  switch (parameter) {
    case 1531: return &row.currentMessages;
    case 1537: return &row.batches;
    case 1539: return &row.buffersReceived;
    case 1538: return &row.buffersSent;
    case 1536: return &row.bytesReceived;
    case 1535: return &row.bytesSent;
    case 1534: return &row.messages;
    default: return nullptr;
  }
}

// Returns the first element of a two-element array; CopyPair writes both, so a field added here
// must hold two values.
std::int32_t* PairField(VYD_ChanStats& row, std::int32_t parameter) {
  switch (parameter) {
    case 1611: return row.compressionRate;
    case 1612: return row.compressionTime;
    case 1606: return row.exitTime;
    case 1605: return row.networkTime;
    case 1604: return row.xmitQueueTime;
    case 1607: return row.batchSize;
    case 1575: return row.headerCompression;
    case 1576: return row.messageCompression;
    default: return nullptr;
  }
}

// Keeps a field together with its size, since the array's length is lost once it is passed as a
// pointer and CopyText needs it as the limit.
struct TextField {
  char* field;
  std::size_t width;
};

TextField StringField(VYD_ChanStats& row, std::int32_t parameter) {
  switch (parameter) {
    case 3532: return {row.currentLuwId, sizeof row.currentLuwId};
    case 3529: return {row.startDate, sizeof row.startDate};
    case 3528: return {row.startTime, sizeof row.startTime};
    case 3525: return {row.lastMsgDate, sizeof row.lastMsgDate};
    case 3524: return {row.lastMsgTime, sizeof row.lastMsgTime};
    case 3531: return {row.lastLuwId, sizeof row.lastLuwId};
    case 3530: return {row.jobName, sizeof row.jobName};
    case 3520: return {row.localAddress, sizeof row.localAddress};
    case 2017: return {row.remoteQmName, sizeof row.remoteQmName};
    case 3548: return {row.remoteAppTag, sizeof row.remoteAppTag};
    case 3558: return {row.sslKeyResetDate, sizeof row.sslKeyResetDate};
    case 3559: return {row.sslKeyResetTime, sizeof row.sslKeyResetTime};
    case 3505: return {row.xmitQueueName, sizeof row.xmitQueueName};
    default: return {nullptr, 0};
  }
}

}  // namespace

// Current depth of the monitored queue whose name starts `name48` (48
// characters, blank-padded); 0 when blank or not monitored.
std::int32_t GOZMonitoredQueueDepth(ZBManagerResource* manager, const char* name48) {
  // A result of 0 does not tell an empty queue from one that is not monitored.
  if (manager == nullptr) return 0;
  char padded[49];
  // Exactly 48 bytes are read, whatever they hold, so the caller's field must be at least that
  // long; it needs no terminating null, as one is added to the copy.
  std::memcpy(padded, name48, 48);
  padded[48] = '\0';
  bool blank = true;
  for (int i = 0; i < 48 && blank; ++i) blank = padded[i] == ' ' || padded[i] == '\0';
  if (blank) return 0;
  // Queue keys are padded with blanks, so a name padded with nulls has to be changed to that form
  // before the lookup or it would not match.
  for (int i = 0; i < 48; ++i)
    if (padded[i] == '\0') padded[i] = ' ';
  auto* queue = static_cast<QueueResource*>(manager->Queues().Find(padded, 48, 0));
  return queue != nullptr ? queue->CurrentSample().Find1(2016, 3) : 0;
}

GOZSTHChannelSample::GOZSTHChannelSample(const GOZStatsSettings& settings, ChannelConnectionResource& status,
                                         ZBManagerResource* manager)
    : GOZSTHSample(settings) {
  GOZ_GenerateTimeStamp(row_.timestamp, static_cast<long>(SampleTime()));
  // No earlier sample is passed in, so there is nothing to measure an interval from here.
  row_.interval = 0;
  // What the reply may leave out.
  Fill(row_.currentLuwId, sizeof row_.currentLuwId, ' ');
  // Dates and times are preset to the character '0', the other texts to blanks. All of this must
  // precede the walk, because CopyText leaves the rest of a field as it finds it.
  Fill(row_.startDate, sizeof row_.startDate, '0');
  Fill(row_.startTime, sizeof row_.startTime, '0');
  Fill(row_.lastMsgDate, sizeof row_.lastMsgDate, '0');
  Fill(row_.lastMsgTime, sizeof row_.lastMsgTime, '0');
  Fill(row_.lastLuwId, sizeof row_.lastLuwId, ' ');
  Fill(row_.jobName, sizeof row_.jobName, ' ');
  Fill(row_.localAddress, sizeof row_.localAddress, ' ');
  Fill(row_.remoteQmName, sizeof row_.remoteQmName, ' ');
  Fill(row_.remoteAppTag, sizeof row_.remoteAppTag, ' ');
  Fill(row_.sslKeyResetDate, sizeof row_.sslKeyResetDate, '0');
  Fill(row_.sslKeyResetTime, sizeof row_.sslKeyResetTime, '0');
  Fill(row_.xmitQueueName, sizeof row_.xmitQueueName, ' ');

  PCFMessage* reply = status.CurrentSample().Message();
  // Without a usable reply the row keeps its presets, and the blank queue name then gives a depth
  // of 0.
  if (reply != nullptr && reply->HasHeader()) {
    PCFMessageIterator cursor(reply);
    const std::int32_t count = reply->NumberParameters();
    // The walk ends at the header's parameter count or at the end of the message, whichever comes
    // first, so a count that is too high does not run past the data.
    for (std::int32_t i = 0; i < count && !cursor.AtEnd(); ++i, cursor.Next()) {
      const std::int32_t parameter = cursor.Parameter();
      // The type is tested before the id, so a known id that arrives with another type is ignored:
      // 1534 as a string finds no field in StringField.
      switch (cursor.Type()) {
        case pcf::kInteger:
          // At most one of the two lookups matches. For a counter, the cast to unsigned comes
          // before the widening to 64 bits: a value read as -2147483647 is stored as 2147483649.
          if (std::int32_t* field = IntegerField(row_, parameter)) *field = cursor.IntegerValue();
          // A counter past 2^31 is still a count, not a negative one.
          if (std::int64_t* counter = CounterField(row_, parameter))
            *counter = static_cast<std::uint32_t>(cursor.IntegerValue());
          break;
        case pcf::kIntegerList:
          if (std::int32_t* pair = PairField(row_, parameter)) CopyPair(cursor, pair);
          break;
        case pcf::kString: {
          TextField text = StringField(row_, parameter);
          if (text.field != nullptr) CopyText(cursor, text.field, text.width);
          break;
        }
        default:
          break;
      }
    }
  }
  // Has to follow the walk, since parameter 3505 supplies the queue name.
  row_.xmitQueueDepth = GOZMonitoredQueueDepth(manager, row_.xmitQueueName);
}

GOZSTHChannelSample::GOZSTHChannelSample(const GOZStatsSettings& settings, const GOZSTHChannelSample& newest)
    : GOZSTHSample(settings) {
  // The copy goes first so that the assignments below stand over the newest sample's values. The
  // queue depth is not looked up again, as this constructor is given no manager.
  row_.CopyValues(newest.row_);
  GOZ_GenerateTimeStamp(row_.timestamp, static_cast<long>(SampleTime()));
  row_.interval = 0;
  // A status value the queue manager does not use: the instance stopped.
  row_.channelStatus = 101;
  // The traffic counters are cleared because the copied ones belong to the newest sample; left in,
  // the same messages and bytes would appear in two rows.
  row_.currentMessages = 0;
  row_.batches = 0;
  row_.buffersReceived = 0;
  row_.buffersSent = 0;
  row_.bytesReceived = 0;
  row_.bytesSent = 0;
  row_.messages = 0;
}

GOZSTHChannelSample::~GOZSTHChannelSample() = default;
