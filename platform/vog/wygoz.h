// wygoz: the framework's table object, one per open request on a table.
//
// A table derives its base class from wygoz and answers the framework's
// questions about its columns; the framework keeps the rows the object
// inserts, filters them through the request's conditions and hands them to
// whoever asked (a sample, a situation, a pushed event).
//
// Row storage: InsertRow copies a row of SetRowSize bytes into the request's
// data, which grows by AllocationDefault rows at a time. Data(i) points into
// that storage and stays valid until the next InsertRow or ClearCount.
//
// Conditions: a request carries groups of conditions; a row passes when every
// condition of at least one group holds (AND within a group, OR across
// groups). A request without conditions accepts every row. Conditions on an
// attribute that is not a column of the table (request parameters such as
// PARMA) are handed out by GetFilterInfo but do not filter rows.
#pragma once

#include <atomic>
#include <cstdint>

class TableManager;
class WygozAutomationCapsule;
class wygoz;
struct RAS1_Unit;
struct RequestDetail;  // vog/RequestDetail.h
struct ContextInfo;    // vog/RequestDetail.h

// Compare codes of a condition.
enum _IntfOper : std::int16_t {
  IntfOper_EQ = 1,  // equal
  IntfOper_NE = 2,  // not equal
  IntfOper_GE = 3,  // lower bound, inclusive
  IntfOper_LE = 4,  // upper bound, inclusive
  IntfOper_LT = 5,  // upper bound, exclusive
  IntfOper_GT = 6,  // lower bound, exclusive
};

// Data type hint for the text form of IsException.
enum IntfDtype : std::int16_t {
  IntfDtype_Text = 9,   // fixed-width text, byte comparison
  IntfDtype_UTF8 = 12,  // UTF-8 text; values are cut on a character boundary
};

// What kind of request an object serves. Agents only test for 3.
enum _IntfSampleType : int {
  IntfSample_None = 0,
  IntfSample_OnDemand = 1,    // a one-off report (the line protocol's "sample")
  IntfSample_History = 2,     // historical collection
  IntfSample_Situation = 3,   // situation or snapshot request
};

// Logical connector of a condition: how it joins the condition before it.
inline constexpr std::int16_t FLT1_AND = 0;  // same group as the previous one
inline constexpr std::int16_t FLT1_OR = 1;   // starts a new group

// Status codes of the framework.
inline constexpr unsigned GOZ_STATUS_OK = 0;
inline constexpr unsigned GOZ_STATUS_NO_STORAGE = 0x21070001;
inline constexpr unsigned GOZ_STATUS_INSERT_FAILED = 0x21070002;
inline constexpr unsigned GOZ_STATUS_DISPATCH_FAILED = 0x21070003;
inline constexpr unsigned GOZ_STATUS_BAD_ROW_SIZE = 0x21070004;
inline constexpr unsigned GOZ_STATUS_DUPLICATE_TABLE = 0x21070005;
inline constexpr unsigned GOZ_STATUS_NO_MANAGER = 0x21070006;
inline constexpr unsigned GOZ_STATUS_NO_COLUMN = 0x21070007;
inline constexpr unsigned GOZ_STATUS_NO_CALLBACK = 0x21070008;

// One condition as GetFilterInfo hands it out. The pointers stay valid for
// the life of the table object.
struct FLT1_FILTERINFO {
  std::int16_t logicalConnector;  // FLT1_AND or FLT1_OR
  std::int16_t compareCode;       // an _IntfOper value
  std::int32_t functionCode;      // 0 for a plain comparison; carried as given
  const char* attributeName;      // upper case, terminated
  std::int16_t valueLength;       // bytes at value (4 for an integer)
  const char* value;              // text (not terminated) or a 32-bit integer
};

// One column of a table's catalogue, as GetColumnInfo fills it.
struct ColumnInfo {
  const char* name;       // constant lower-case column name
  std::uint16_t offset;   // in the row
  std::uint16_t length;   // in bytes
  std::uint16_t type;     // 3 signed, 4 unsigned, 9 text, 12 UTF-8 text
};

class wygoz {
 public:
  // Copies the request; the manager must outlive the object.
  wygoz(RequestDetail* request, ContextInfo* context, TableManager* manager);
  wygoz(const wygoz&) = delete;
  wygoz& operator=(const wygoz&) = delete;

  // --- virtual operations, in the framework's slot order ---
  // Trace dump of the object; the table's own version replaces this one.
  virtual void PrintSelf();
  // Produces the rows of one sample.
  virtual void TakeSample() = 0;
  // The table's catalogue.
  virtual unsigned NumColumns();
  virtual unsigned GetColumnInfo(ColumnInfo* info, int index);
  // Hands a command to the callback registered for `application`, with this
  // object as its request. Returns the callback's result, or
  // GOZ_STATUS_NO_CALLBACK.
  virtual long ExecuteCommand(char* command, int length, char* application);
  virtual ~wygoz();
  // Copies one row of RowSize() bytes into the request's data. Non-zero
  // status when it could not be stored; the caller stops then.
  virtual unsigned InsertRow(char* row);
  // Non-zero when the row satisfies the request's conditions.
  virtual unsigned CheckForException(char* row);
  // Tests one condition on one row; 0 for an attribute that is no column.
  virtual int IsColumnException(char* row, char* attribute, _IntfOper oper,
                                char* value);
  // Marks an automation command of this request as finished.
  virtual void CommandCompleted(WygozAutomationCapsule* capsule);
  // Offers `count` rows to the filter and inserts the accepted ones.
  virtual unsigned AddData(char* rows, int count);

  // Where a table keeps the column it found for the condition this thread is
  // testing now, so that the name is looked up once per request rather than
  // once per row: -2 until found, then the column's index (-1: no column).
  // Null when `attribute` is not the text of that condition.
  std::atomic<int>* ColumnMemo(const char* attribute);

  // --- one comparison; `value` is the condition's value ---
  // Integer forms: value points to a 32-bit integer.
  int IsException(_IntfOper oper, std::int32_t columnValue, char* value);
  int IsException(_IntfOper oper, std::uint32_t columnValue, char* value);
  // Text form: the column is `length` bytes, blank-padded, possibly ended
  // early by a zero byte; the value is compared with trailing blanks ignored.
  int IsException(_IntfOper oper, char* column, char* value, int length,
                  IntfDtype dtype = IntfDtype_Text);

  // Hands out the request's next condition in *info. Returns 0 while there
  // is one, non-zero after the last (and then starts over on the next call).
  int GetFilterInfo(FLT1_FILTERINFO** info);

  // --- row storage ---
  void SetRowSize(unsigned bytes);
  unsigned RowSize() const { return rowSize_; }
  void SetAllocationDefault(unsigned rows);
  unsigned AllocationDefault() const;
  unsigned NumRowsAllocated() const;
  unsigned NumDataItems() const;
  char* Data(unsigned i);  // null when i is out of range
  // Sends the inserted rows to the request's sink. Non-zero on failure.
  unsigned Dispatch();
  // Forgets the inserted rows.
  void ClearCount();

  // --- handles: safe use of an object that another thread may close ---
  using HandleType = std::uint64_t;
  HandleType Handle() const { return handle_; }
  // Returns the object and holds it for the calling thread until Drop, or
  // null when the object is gone or closing. Uses by one thread nest.
  static wygoz* UseHandle(HandleType handle);
  // Ends one use of the calling thread; does nothing without one.
  void Drop();

  // --- request properties ---
  _IntfSampleType _get_sampletype() const { return sampleType_; }
  int _get_interval() const { return interval_; }
  int Interval() const { return interval_; }
  void _set_interval(int seconds) { interval_ = seconds; }
  const char* TableName() const;
  const char* ApplicationName() const;
  const char* SituationName() const;  // null when none
  const char* DestinationNode() const;
  TableManager* Manager() const { return manager_; }
  // Writes the request's conditions to the trace.
  void DumpThresholds();
  // Looks a column up by name, ignoring case. 0 and *info filled when found.
  unsigned GetColumnInfoByName(const char* name, ColumnInfo* info);
  // Tells the framework that an automation command finished (see capsule).
  void FinishedAutomationCommand(WygozAutomationCapsule* capsule);

  // The row loop of AddData: offers each row to CheckForException and
  // inserts the accepted ones until an insert fails; returns that status or
  // 0. Writes "Passing row %d to InsertRow()." under `unit` (detail flag).
  unsigned AddRows(char* rows, int count, RAS1_Unit& unit);

  // --- framework side, used by the harness and vogmain ---
  // Makes the InsertRow call number k (1 = the next one) fail with status;
  // k = 0 switches it off.
  void FailInsertRowAt(unsigned k, unsigned status = GOZ_STATUS_INSERT_FAILED);
  // Makes every Dispatch return status (0 = normal).
  void SetDispatchStatus(unsigned status);
  // Marks the object closing and waits until no thread uses it any more.
  // Afterwards UseHandle returns null for it.
  void RetireHandle();

  // Internal state (request copy, conditions, row storage, use lock),
  // defined in wygoz.cpp.
  struct Impl;

 private:
  void PrepareConditions();  // once: types the values by the catalogue
  bool AcquireUse();         // blocks until this thread may use the object
  bool ReleaseUse();         // false when this thread holds no use

  Impl* impl_;             // owned
  _IntfSampleType sampleType_;
  int interval_;
  TableManager* manager_;  // not owned
  unsigned rowSize_ = 0;   // bytes per row; read on every AddData row
  HandleType handle_;

  friend class WygozHandleTable;
};
