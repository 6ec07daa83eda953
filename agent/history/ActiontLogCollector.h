// The action log: one QMACTLOG row for every action the agent carries out
// for a user (a take-action command, a retried, forwarded or deleted
// message, a purge). The acting code fills a VYD_ActionRecord and hands it
// to the one collector, which turns it into a row and pushes it at once to
// the table's open requests. Rows are not kept.
//
// The history layer cannot reach the table layer: the table's push entry is
// registered with SetRowSink by the code that owns the tables (start-up),
// which also checks that the record and the generated row agree byte for
// byte. Without a sink a record goes nowhere, as with an unregistered table.
#ifndef HISTORY_ACTIONTLOGCOLLECTOR_H
#define HISTORY_ACTIONTLOGCOLLECTOR_H

#include <cstddef>
#include <cstdint>

// Action kinds (acttype).
inline constexpr std::int32_t kActionCommand = 1;  // take action, or a purge as "PURGE QLOCAL('%s')"
inline constexpr std::int32_t kActionRetry = 2;
inline constexpr std::int32_t kActionForward = 3;
inline constexpr std::int32_t kActionDelete = 4;

// One action as the producer fills it; texts are fixed-width, terminated
// when shorter than their field. The layout is the QMACTLOG row's. The user
// id keeps the whole 12 characters a queue manager allows.
struct VYD_ActionRecord {
  char originnode[128];
  char qmname[48];
  char host_name[48];
  char log_dttm[16];
  char userid[12];
  std::int32_t acttype;
  char actcmd[1024];  // UTF-8
  char msgid[48];
  char correlid[48];
  char zbmd_crc[8];
  char srcqname[48];
  char tgtqmname[48];
  char tgtqname[48];
  std::int32_t zbrsncode;
};
static_assert(sizeof(VYD_ActionRecord) == 1532, "the QMACTLOG row size");
static_assert(offsetof(VYD_ActionRecord, acttype) == 252);
static_assert(offsetof(VYD_ActionRecord, zbrsncode) == 1528);

class ActiontLogCollector {
 public:
  // Pushes `count` rows of 1532 bytes to the action-log table; the rows stay
  // the caller's. Returns the table's status (ignored).
  using RowSink = unsigned (*)(char* rows, int count);

  // The single instance, made by the first call (also when the first calls
  // race); null when it could not be made ("malloc ActiontLogCollector
  // instance failed" is traced) and callers then record nothing.
  static ActiontLogCollector* getInstance();
  // Deletes the instance, if any; a later getInstance makes a new one.
  // Nobody may be using the instance meanwhile.
  static void destroy();
  // Installs the table's push entry (null: rows go nowhere). Set at start-up
  // before any action runs.
  static void SetRowSink(RowSink sink);

  virtual ~ActiontLogCollector() = default;
  ActiontLogCollector(const ActiontLogCollector&) = delete;
  ActiontLogCollector& operator=(const ActiontLogCollector&) = delete;

  // Builds the row from the record and pushes it; the status is not looked
  // at. Keeps no state: any thread, any time.
  void emitSample(const VYD_ActionRecord* record);
  // Fills `row` (1532 bytes) from the record: zero first, then each text up
  // to its NUL or its width, the two integers unchanged.
  static void setActionLogData(char* row, const VYD_ActionRecord* record);
  // The current local time as a 16-character framework timestamp into
  // `buffer` (at least 17 bytes); returns the buffer.
  static char* getTimeStamp(char* buffer);

 private:
  ActiontLogCollector() = default;
};

// A zeroed record with the producer's identity columns filled from the
// monitored queue manager's origin node (any may be null) and the time.
void VYD_InitActionRecord(VYD_ActionRecord* record, const char* originNode, const char* qmgrName,
                          const char* hostName);
// Copies at most `width` bytes of `text` into a fixed field, terminated when
// shorter (the record starts zeroed).
void VYD_SetActionField(char* field, std::size_t width, const char* text);

#endif  // HISTORY_ACTIONTLOGCOLLECTOR_H
