/*
 * Runs an inquire queue command and turns its replies into either a table row or a fuller detail
 * record, one queue per call. Each walk function creates the request on the call that finds the
 * caller's request pointer null, then pulls replies from it on that call and later ones. The
 * parsers reset their target to defaults, route each parameter by its number, and report through
 * the accepted flag whether the reply counts. When the replies run out, the walk deletes the
 * request and nulls the pointer, so one more call would start a new inquiry.
 */
#include "requests/VYD_GetQueueInfo.h"

#include <cstring>
#include <new>

#include "engine/DemandRequest.h"
#include "engine/DisplayQueueDemandCmd.h"
#include "foundation/CounterArithmetic.h"
#include "foundation/Log.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/FillString.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("VYD_GetQueueInfo");

namespace {

constexpr std::int32_t kReplyTimeout = 60;
constexpr DemandInquiryTexts kTexts{125, "Executing inquire queue command now.", "Finished executing queue command now."};

// Takes arrays only: applied to a char pointer, sizeof would give the size of the pointer instead
// of the field.
#define WIDTH(field) static_cast<int>(sizeof(field))

// Texts are stored blank-padded to their field, never longer (record form).
void Fill(char* field, int width, const PCFMessageIterator& p) {
  const char* text = p.String();
  // The length is taken from the parameter only when there is a text; a null text goes on with
  // length 0.
  FillString(field, text, width, text != nullptr ? p.StringLength() : 0);
}

void InitialDetails(VYD_GetQueueDetails_Data* r) {
  // Clears the next pointer and each integer that gets no other default below, so nothing of the
  // previous queue survives when a walk refills the same record.
  std::memset(r, 0, sizeof *r);
  Blank(r->clusterName, WIDTH(r->clusterName));
  Blank(r->clusterNamelist, WIDTH(r->clusterNamelist));
  // The non-zero defaults stay when the reply has no matching parameter: clusterWorkloadRank, for
  // example, remains -1 unless parameter 95 arrives.
  r->defaultBind = 255;
  Blank(r->qsgName, WIDTH(r->qsgName));
  // DetailInteger has no case for this field, so the record carries -2 whatever the reply holds.
  r->qsgDisposition = -2;
  r->nonPersistentMessageClass = -1;
  r->queueAccounting = -10;
  r->queueMonitoring = -10;
  r->queueStatistics = -10;
  r->clusterWorkloadPriority = -1;
  r->clusterWorkloadRank = -1;
  r->clusterWorkloadUseQueue = -1;
  r->defaultReadAhead = 255;
  r->defaultPutResponse = 255;
  r->propertyControl = 255;
  r->typeNumber = 255;
  r->distributionLists = 255;
  r->reservedNumber = 255;
  Blank(r->reservedName, WIDTH(r->reservedName));
}

// The row is not cleared as a whole, so a column left out here would keep the value of the queue
// parsed before it. The caller's row is reused for reply after reply.
void InitialRow(vyd_qmq_data_row* row) {
  Blank(row->qname, WIDTH(row->qname));
  NoTimestamp(row->qcrdat_tim);
  row->qtype = 0;
  row->qusage = -1;
  row->qput_inh = -1;
  row->qdeftype = -1;
  row->qdefper = 0;
  row->qdefprio = 0;
  Blank(row->qcluster, WIDTH(row->qcluster));
  Blank(row->qclusnl, WIDTH(row->qclusnl));
  Blank(row->qclusqmgr, WIDTH(row->qclusqmgr));
  row->clqtype = 255;
  NoTimestamp(row->altdat_tim);
  NoTimestamp(row->cldat_tim);
  Blank(row->qsgname, WIDTH(row->qsgname));
  Blank(row->strname, WIDTH(row->strname));
  row->qsgdisp = -2;
  Blank(row->uqdesc, WIDTH(row->uqdesc));
  // A negative depth means no depth was received: it keeps qpctfull from being calculated, and
  // being below 1 it also makes the non-empty filter pass over the queue.
  row->qcurdep = -1;
  row->qipopens = -1;
  row->qopopens = -1;
  // Equals the sum of the two -1 defaults above, as ParseQueueInfo later replaces it with the
  // total of those columns.
  row->qtopens = -2;
  row->qtrigg = -1;
  row->qttype = -1;
  row->qtdepth = -1;
  row->qtmsgpri = -1;
  row->qget_inh = -1;
  row->qdepthrpct = -1;
  row->qpctfull = -1;
  row->qmaxdep = -1;
  Blank(row->trqname, WIDTH(row->trqname));
  Blank(row->rqmname, WIDTH(row->rqmname));
}

// The integer column of the QMQ_DATA row that parameter `id` fills, or null.
std::int32_t* RowInteger(vyd_qmq_data_row* row, std::int32_t id) {
  // ParseQueueInfo asks here first and turns to its text parameters only on null, so a number
  // listed here never reaches that second switch.
  switch (id) {
    case 20: return &row->qtype;
    case 12: return &row->qusage;
    case 10: return &row->qput_inh;
    case 7: return &row->qdeftype;
    case 5: return &row->qdefper;
    case 6: return &row->qdefprio;
    case 59: return &row->clqtype;
    case 3: return &row->qcurdep;
    case 17: return &row->qipopens;
    case 18: return &row->qopopens;
    case 24: return &row->qtrigg;
    case 28: return &row->qttype;
    case 29: return &row->qtdepth;
    case 26: return &row->qtmsgpri;
    case 9: return &row->qget_inh;
    case 40: return &row->qdepthrpct;
    case 15: return &row->qmaxdep;
    default: return nullptr;
  }
}

// The integer field of the queue-detail record that parameter `id` fills.
std::int32_t* DetailInteger(VYD_GetQueueDetails_Data* r, std::int32_t id) {
  switch (id) {
    case 5: return &r->defaultPersistence;
    case 6: return &r->defaultPriority;
    case 20: return &r->queueType;
    case 45: return &r->scope;
    case 10: return &r->inhibitPut;
    case 9: return &r->inhibitGet;
    case 61: return &r->defaultBind;
    case 78: return &r->nonPersistentMessageClass;
    case 134: return &r->queueAccounting;
    case 123: return &r->queueMonitoring;
    case 128: return &r->queueStatistics;
    case 96: return &r->clusterWorkloadPriority;
    case 95: return &r->clusterWorkloadRank;
    case 98: return &r->clusterWorkloadUseQueue;
    case 188: return &r->defaultReadAhead;
    case 184: return &r->defaultPutResponse;
    case 190: return &r->propertyControl;
    // Three parameters share one field; if a reply carried two of them, the later value would
    // replace the earlier.
    case 22:
    case 59:
    case 193: return &r->typeNumber;
    case 4: return &r->defaultInputOpenOption;
    case 7: return &r->definitionType;
    case 8: return &r->hardenGetBackout;
    case 13: return &r->maximumMessageLength;
    case 15: return &r->maximumDepth;
    case 16: return &r->messageDeliverySequence;
    case 21: return &r->retentionInterval;
    case 23: return &r->shareability;
    case 24: return &r->triggerControl;
    case 29: return &r->triggerDepth;
    case 26: return &r->triggerMessagePriority;
    case 28: return &r->triggerType;
    case 12: return &r->usage;
    // Kept as received, whereas the row form rescales the same parameter 40 after storing it.
    case 40: return &r->depthHighLimit;
    case 41: return &r->depthLowLimit;
    case 42: return &r->depthMaximumEvent;
    case 43: return &r->depthHighEvent;
    case 44: return &r->depthLowEvent;
    case 54: return &r->serviceInterval;
    case 46: return &r->serviceIntervalEvent;
    case 34: return &r->distributionLists;
    default: return nullptr;
  }
}

// The text field of the record that parameter `id` fills, with its width.
char* DetailText(VYD_GetQueueDetails_Data* r, std::int32_t id, int* width) {
  switch (id) {
    case 2016: *width = WIDTH(r->qName); return r->qName;
    case 2013: *width = WIDTH(r->description); return r->description;
    case 2029: *width = WIDTH(r->clusterName); return r->clusterName;
    case 2030: *width = WIDTH(r->clusterNamelist); return r->clusterNamelist;
    // Parameters that belong to different kinds of queue share the three related names. An alias's
    // base queue (2002) and a remote queue's manager (2017) both land in relatedName1, so the
    // queue type is needed to interpret it.
    case 2002:
    case 2017:
    case 2019:
    case 2031: *width = WIDTH(r->relatedName1); return r->relatedName1;
    case 2008:
    case 2018:
    case 2032: *width = WIDTH(r->relatedName2); return r->relatedName2;
    case 2012:
    case 2024: *width = WIDTH(r->relatedName3); return r->relatedName3;
    case 2023: *width = WIDTH(r->triggerData); return r->triggerData;
    default: *width = 0; return nullptr;
  }
}

}  // namespace

DemandRequest* MakeRequestQueue(int type, const char* name, const char* qmgr) {
  // Room for the 48 characters an MQ name can have, plus a terminator.
  char manager[49];
  char object[49];
  CopyManagerName(manager, qmgr);
  CopyObjectName(object, name);
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Processing inquire queue request type=%d, queue=%s, qmgr=%s\n", type, object, manager);
  // The command is handed on and not deleted here. The name buffers live on this stack frame, so
  // whatever must outlast the call needs its own copy.
  auto* command = new DisplayQueueDemandCmd(object, type, kReplyTimeout);
  return RunDemandRequest(command, kTexts, DemandFailureRule::kQueue, object, manager);
}

void ParseQueueInfo(PCFMessage* reply, const char*, vyd_qmq_data_row* row, int* accepted) {
  InitialRow(row);
  *accepted = 0;
  // Date and time arrive as separate parameters, so they are collected here, date in [0] and time
  // in [1], and joined after the loop. The 13 bytes hold the longest piece, 12 characters, and a
  // terminator.
  char created[2][13] = {"", ""};
  char altered[2][13] = {"", ""};
  char clustered[2][13] = {"", ""};
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    if (std::int32_t* column = RowInteger(row, id)) {
      // On false the reply gains no credit for this parameter, and the scaling below does not run
      // on a default such as -1. The return leaves the lambda only, so the next parameter follows.
      if (!PutInteger(column, p)) return;
      if (id == 40) *column = counters::PercentInTenths(*column);
      *accepted = 1;
      return;
    }
    switch (id) {
      // The text is capped at 64, the length of an MQ description, while InitialRow blanks the
      // column over its full width.
      case 2013: PutText(row->uqdesc, 64, p); break;
      case 2016: PutText(row->qname, WIDTH(row->qname), p); break;
      case 2029: PutText(row->qcluster, WIDTH(row->qcluster), p); break;
      case 2030: PutText(row->qclusnl, WIDTH(row->qclusnl), p); break;
      case 2031: PutText(row->qclusqmgr, WIDTH(row->qclusqmgr), p); break;
      // The base queue of an alias and the remote name of a remote queue share this column.
      case 2002:
      case 2018: PutText(row->trqname, WIDTH(row->trqname), p); break;
      case 2017: PutText(row->rqmname, WIDTH(row->rqmname), p); break;
      // The date and time cases return instead of breaking, so half a timestamp does not make the
      // reply accepted; PutDateTime decides that after the loop.
      case 2004: KeepText(created[0], 12, p); return;
      case 2005: KeepText(created[1], 8, p); return;
      case 2027: KeepText(altered[0], 12, p); return;
      case 2028: KeepText(altered[1], 8, p); return;
      case 2037: KeepText(clustered[0], 12, p); return;
      case 2038: KeepText(clustered[1], 8, p); return;
      default: return;
    }
    *accepted = 1;
  });
  if (PutDateTime(row->qcrdat_tim, created[0], created[1])) *accepted = 1;
  if (PutDateTime(row->altdat_tim, altered[0], altered[1])) *accepted = 1;
  if (PutDateTime(row->cldat_tim, clustered[0], clustered[1])) *accepted = 1;
  // Calculated after the loop because the two counts may come in either order: 3 input and 2
  // output opens give 5.
  row->qtopens = counters::SaturatingAdd(row->qipopens, row->qopopens);
  // A depth of 0 with a maximum of 5000 is calculated, but a missing depth (-1) or a maximum of 0
  // or less leaves qpctfull at -1, which also keeps a zero divisor out.
  if (row->qcurdep >= 0 && row->qmaxdep > 0) row->qpctfull = counters::FillInTenths(row->qcurdep, row->qmaxdep);
}

void ParseQueueDetails(PCFMessage* reply, const char*, VYD_GetQueueDetails_Data* record, int* accepted) {
  InitialDetails(record);
  *accepted = 0;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    // The result of PutInteger is not consulted, because integers have no say in whether a record
    // is accepted.
    if (std::int32_t* field = DetailInteger(record, id)) {
      PutInteger(field, p);
      return;
    }
    int width = 0;
    if (char* text = DetailText(record, id, &width)) {
      Fill(text, width, p);
      // Only the queue name makes a record count; a reply with other attributes alone is passed
      // over by VYD_GetQueueDetails.
      if (id == 2016) *accepted = 1;
    }
  });
}

int VYD_GetQueueInfo(vyd_qmq_data_row* row, DemandRequest** request, const char* name, const char* qmgr,
                     int nonEmptyOnly, void*) {
  // The name and queue manager matter only on the call that creates the request; later calls
  // continue the same inquiry whatever they pass.
  if (*request == nullptr) *request = MakeRequestQueue(1, name, qmgr);
  if (*request == nullptr) return 0;
  while (PCFMessage* reply = NextReplyWithParameters(*request)) {
    int accepted = 0;
    ParseQueueInfo(reply, name, row, &accepted);
    delete reply;
    // A rejected reply has already overwritten the row, so the row's content means something only
    // when 1 is returned.
    if (accepted && !(nonEmptyOnly && row->qcurdep < 1)) return 1;
  }
  delete *request;
  *request = nullptr;
  return 0;
}

int VYD_GetQueueDetails(VYD_GetQueueDetails_Data** result, VYD_QueueDetailsState* state, const char* name,
                        const char* qmgr) {
  int accepted = 0;
  if (state->request == nullptr) {
    state->request = MakeRequestQueue(2, name, qmgr);
    if (state->request == nullptr) return 0;
    // Every field of the record is shown as an attribute of the queue: a
    // failed reply (a damaged queue's, which carries its name alone) would
    // show the record's zeros as its definition, so it is passed over.
    PCFMessage* reply = NextAnsweredReply(state->request);
    if (reply == nullptr) {
      delete state->request;
      state->request = nullptr;
      return 0;
    }
    // The nothrow form returns null on failure, which lets the branch below release the reply and
    // the request and end the walk instead of throwing. The record is made only once a reply
    // exists, so an inquiry without answers allocates none.
    auto* record = new (std::nothrow) VYD_GetQueueDetails_Data;
    if (record == nullptr) {
      char manager[49];
      CopyManagerName(manager, qmgr);
      if (g_log) {
        g_log->LogMessage(3, "DemandCommand");
        g_log->LogMessage(125, 9005, 0, 0, name, manager);
      }
      delete reply;
      delete state->request;
      state->request = nullptr;
      return 0;
    }
    // Kept in the state so that later calls refill this record; a caller that needs one queue's
    // values beyond the next call must copy them.
    state->record = record;
    ParseQueueDetails(reply, name, record, &accepted);
    delete reply;
  }
  // Does two jobs: on a first call it runs only if the first reply had no queue name, and on later
  // calls, where accepted starts at 0, it fetches the next queue.
  while (state->request != nullptr && accepted == 0) {
    PCFMessage* reply = NextAnsweredReply(state->request);
    if (reply == nullptr) {
      delete state->request;
      // This is the record handed out by earlier calls, so pointers the caller kept to it are
      // invalid once 0 is returned; *result itself is not changed.
      delete state->record;
      state->request = nullptr;
      state->record = nullptr;
      return 0;
    }
    ParseQueueDetails(reply, name, state->record, &accepted);
    delete reply;
  }
  state->record->next = nullptr;
  *result = state->record;
  return 1;
}
