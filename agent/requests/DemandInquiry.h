// What the demand inquiries share: building and executing one request on the
// collection thread with its failure rule, taking the replies one by one,
// and reading reply parameters into fixed-width row columns.
//
// Replies are outside input. Every reader here takes its sizes from the
// checked structure under a PCFMessageIterator and never writes past the
// column it is given: a longer text is cut at the column's width, a list of
// another length than expected is defaulted, and a walk stops at the
// header's parameter count or at the first malformed structure.
#ifndef REQUESTS_DEMANDINQUIRY_H
#define REQUESTS_DEMANDINQUIRY_H

#include <cstdint>

#include "engine/ReplyInteger.h"
#include "foundation/CounterArithmetic.h"
#include "zbaccess/PCFMessageIterator.h"

class DemandCommand;
class DemandRequest;
class PCFMessage;

// When a failed request is logged and when it is kept for its replies.
enum class DemandFailureRule {
  kQueue,     // 2101 is neither logged nor dropped; others logged, dropped without replies or with CC 2
  kAlways,    // always logged; dropped without replies or with CC 2
  kChannel,   // always logged; dropped without replies or with CC 2, unless the reason is 2101
              // (also the status and namelist inquiries: one damaged object must not empty a whole answer)
};

// Texts and message of one inquiry's make-request function.
struct DemandInquiryTexts {
  int message;             // message number of the failure ("VYDMI2xxE")
  const char* executing;   // detail trace before Execute
  const char* finished;    // detail trace after it
};

// Takes `command` (may be null when its allocation failed), wraps it in a
// request and executes it; the calling thread blocks until the collection
// thread completed it. Failures are logged with message `texts.message`
// and the inserts return code, completion code, reason, `object`, `qmgr`.
// Returns the request (the caller owns and deletes it) or null.
DemandRequest* RunDemandRequest(DemandCommand* command, const DemandInquiryTexts& texts, DemandFailureRule rule,
                                const char* object, const char* qmgr);
// The same, and `*reason` (when given) takes the reason of a failure. A
// failure for `quietReason` (0: none) is not logged, for a caller that goes
// on another way after it.
DemandRequest* RunDemandRequest(DemandCommand* command, const DemandInquiryTexts& texts, DemandFailureRule rule,
                                const char* object, const char* qmgr, std::int32_t* reason,
                                std::int32_t quietReason);

// The same, for a failure message whose inserts are not (return code,
// completion code, reason, object text, queue manager): `logFailure` is
// called with return code, completion code and reason in their place.
using DemandFailureLogger = void (*)(const void* context, std::int32_t rc, std::int32_t cc, std::int32_t reason);
DemandRequest* RunDemandRequestLogged(DemandCommand* command, const DemandInquiryTexts& texts,
                                      DemandFailureRule rule, DemandFailureLogger logFailure, const void* context);

// A new[] copy of the text (the caller delete[]s it); null when it cannot
// be allocated.
char* NewText(const char* text);

// Copies a queue-manager name from its 48-character field into a
// terminated buffer of 49 bytes, cut at its first blank.
void CopyManagerName(char* buffer, const char* qmgr);
// Copies at most 48 characters of an object name or mask into a terminated
// buffer of 49 bytes.
void CopyObjectName(char* buffer, const char* name);

// Deletes a reply or a request (for templates that see them incomplete).
void DeleteReply(PCFMessage* reply);
void DeleteRequest(DemandRequest* request);

// The next reply that holds parameters; empty ones are deleted. Null when
// none is left. The caller deletes the reply.
PCFMessage* NextReplyWithParameters(DemandRequest* request);
// The same for a walk that shows only what the queue manager could tell
// (status, namelists): a reply that failed (a damaged object's, which
// carries nothing but its name) is deleted as well, so it never reads as a
// row of defaults.
PCFMessage* NextAnsweredReply(DemandRequest* request);

// Calls `step(parameter)` for each top-level parameter of the reply, at most
// its header's parameter count and never past a malformed structure.
// Traces "Number of PCF message parameters: %d" and "PCF parameter: %d" at
// detail level (unit "DemandInquiry").
template <typename Step>
void ForEachReplyParameter(PCFMessage* reply, Step step);

// Copies the text (string or byte string) under the cursor into `column`
// from its start, at most `width` characters; the rest of the column is left
// as it is. For fixed-width (type 9) columns only: UTF-8 columns take
// PutUTF8Text, which never cuts a character.
void PutText(char* column, int width, const PCFMessageIterator& p);
// The text under the cursor, in the monitored queue manager's code page,
// into a UTF-8 column: as many whole characters of its UTF-8 form as fit
// from its beginning, the rest of the column blank. Returns the length of
// the whole UTF-8 form (0 for anything that is not a string).
int PutUTF8Text(char* column, int width, const PCFMessageIterator& p);
// The same keeping its end: the last whole characters that fit.
int PutUTF8TextTail(char* column, int width, const PCFMessageIterator& p);
// Writes the bytes of the (byte) string under the cursor as upper-case
// hexadecimal, two characters a byte, into `column` from its start, at most
// `width` characters; the rest of the column is left as it is.
void PutHex(char* column, int width, const PCFMessageIterator& p);
// Keeps the text under the cursor, at most `limit` characters, trailing
// blanks removed, in a terminated buffer of limit + 1 bytes.
void KeepText(char* buffer, int limit, const PCFMessageIterator& p);
// Stores the integer under the cursor in `column`. A parameter of another
// type (a text or a list where a number belongs) leaves the column as it
// is, at the value that says "not known", rather than a 0 that reads as a
// count, a state or a process. True when stored.
inline bool PutInteger(std::int32_t* column, const PCFMessageIterator& p) { return TakeReplyInteger(p, column); }
// Stores a counter the queue manager keeps in 32 bits and counts on
// unsigned (messages, bytes, buffers, batches, publications): past 2^31 it
// arrives negative, which no count is. The column takes its count, capped
// at 2147483647, or -1 when it is not available; otherwise as PutInteger.
inline bool PutCounter(std::int32_t* column, const PCFMessageIterator& p) {
  std::int32_t raw = 0;
  if (!TakeReplyInteger(p, &raw)) return false;
  *column = counters::CounterColumn(raw);
  return true;
}
// An integer list of exactly two values fills the pair; any other count
// (or another type) sets both to -1.
void PutPair(std::int32_t* first, std::int32_t* second, const PCFMessageIterator& p);
// The first value of an integer list, or `otherwise` for an empty list.
std::int32_t FirstListValue(const PCFMessageIterator& p, std::int32_t otherwise);
// When both texts are non-empty, writes the 16-character timestamp of the
// PCF date ("YYYY-MM-DD") and time ("HH.MM.SS") into `column`; true then.
bool PutDateTime(char* column, const char* date, const char* time);
// Blank-fills a column.
void Blank(char* column, int width);
// Sixteen '0' characters: a timestamp not known.
void NoTimestamp(char* column);

// A new[] copy of the whole text (string or byte string) under the cursor,
// terminated; null for another type or without memory.
char* WholeText(const PCFMessageIterator& p);

// A PCF date and time as a reply delivers them (at most 12 and 8
// characters), for PutDateTime.
struct ReplyDateTime {
  char date[13] = "";
  char time[9] = "";
  // Keeps the text under the cursor when `id` is `dateId` or `timeId`; true
  // then.
  bool Keep(std::int32_t id, std::int32_t dateId, std::int32_t timeId, const PCFMessageIterator& p);
};

// False for a nil reply or one with completion code 2 (which is traced at
// error level with its reason); true otherwise, the reply then dumped at
// detail level under "PCF response message is:".
bool UsableReply(PCFMessage* reply);

// Traces at detail level how many seconds have passed since construction,
// with two decimals, when it goes.
class DemandStopwatch {
 public:
  DemandStopwatch();
  ~DemandStopwatch();
  DemandStopwatch(const DemandStopwatch&) = delete;
  DemandStopwatch& operator=(const DemandStopwatch&) = delete;

 private:
  std::int64_t startNanoseconds_;
};

// One step of a row-form walk: builds the request when *request is nil
// (`build()`), then parses replies with `parse(reply, target, &filled)`
// until one fills the target (1) or none is left (request deleted, nil, 0).
template <typename Target, typename Build, typename Parse>
int NextDemandRow(Target* target, DemandRequest** request, Build build, Parse parse);

// Number of parameters the header announces (0 without header).
std::int32_t ReplyParameterCount(PCFMessage* reply);
// Traces of the parameter walk (unit "DemandInquiry").
void TraceParameterCount(std::int32_t count);
void TraceParameter(std::int32_t id);

template <typename Step>
void ForEachReplyParameter(PCFMessage* reply, Step step) {
  const std::int32_t count = ReplyParameterCount(reply);
  TraceParameterCount(count);
  PCFMessageIterator p(reply);
  for (std::int32_t i = 0; i < count && !p.AtEnd(); ++i, p.Next()) {
    TraceParameter(p.Parameter());
    step(p);
  }
}

template <typename Target, typename Build, typename Parse>
int NextDemandRow(Target* target, DemandRequest** request, Build build, Parse parse) {
  if (*request == nullptr) *request = build();
  if (*request == nullptr) return 0;
  while (PCFMessage* reply = NextReplyWithParameters(*request)) {
    int filled = 0;
    parse(reply, target, &filled);
    DeleteReply(reply);
    if (filled) return 1;
  }
  DeleteRequest(*request);
  *request = nullptr;
  return 0;
}

#endif  // REQUESTS_DEMANDINQUIRY_H
