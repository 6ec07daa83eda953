/*
 * Filters rows against a request's conditions, stores the ones that pass and hands them to the
 * request's sink. The constructor copies the request, AddData tests each row with
 * CheckForException and passes the matches to InsertRow, and Dispatch gives the sink a copy of
 * what is stored. The row size must be nonzero before rows go in, since storage is one flat buffer
 * divided by it. Conditions are matched to the table's columns once, on first need. Separately, a
 * process-wide table maps number handles to live objects: UseHandle gives one thread at a time the
 * object, Drop ends that use, and RetireHandle waits until no uses are left.
 */
#include "vog/wygoz.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "juv/ras1.h"
#include "vog/Framework.h"
#include "vog/RequestDetail.h"
#include "vog/TableManager.h"
#include "vog/WygozAutomationCapsule.h"

RAS1_UNIT("wygoz");

struct wygoz::Impl {
  // The info member points into attribute, intValue and given.value of the same element. Once
  // PrepareConditions has filled it, the element must not be moved or copied, so the vector has to
  // stay as the constructor left it.
  struct Condition {
    RequestCondition given;
    std::string attribute;      // as given; matched exactly (case-sensitive)
    std::int32_t intValue = 0;  // the value of an integer column's condition
    bool isColumn = false;      // names a column, so it filters rows
    bool isInteger = false;     // value handed out as a 32-bit integer
    bool invalid = false;       // integer column, value no integer: matches nothing
    FLT1_FILTERINFO info{};
    // Column the table resolved the attribute to (see ColumnMemo).
    struct Memo {
      // Atomic because threads may test rows on one object at the same time. Relaxed order is
      // enough: the number stands alone and publishes no other data. The start value -2 can't be a
      // column index, as those begin at 0.
      std::atomic<int> column{-2};
      Memo() = default;
      // An atomic has no copy constructor, and without this one a Condition could not be put in a
      // vector.
      Memo(const Memo& other) : column(other.column.load(std::memory_order_relaxed)) {}
      Memo& operator=(const Memo& other) {
        column.store(other.column.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
      }
    } memo;
  };

  std::string application;
  std::string table;
  std::string situation;
  std::string destination;
  RowSink sink;

  std::vector<Condition> conditions;
  std::once_flag prepared;
  std::size_t nextCondition = 0;  // GetFilterInfo cursor

  std::mutex rowsMutex;  // guards the row storage below and rowSize_
  unsigned allocationDefault = 1;
  std::vector<char> rows;  // capacity = allocated rows * row size
  // Never exceeds rowsAllocated. The two differ when storage has been grown ahead of use or
  // ClearCount has run.
  unsigned rowCount = 0;
  unsigned rowsAllocated = 0;
  unsigned insertCalls = 0;  // InsertRow calls since FailInsertRowAt
  unsigned failInsertAt = 0;
  unsigned failInsertStatus = 0;
  unsigned dispatchStatus = 0;

  // The use lock: one thread at a time, nesting for that thread.
  std::mutex useMutex;
  std::condition_variable useFree;
  std::thread::id useOwner;
  // Counts nested uses by useOwner, which means something only while this is above zero.
  unsigned useDepth = 0;
};

// Process-wide table of live handles. An entry counts the threads that hold
// or wait for a use of its object, so that a close can wait for them.
class WygozHandleTable {
 public:
  struct Entry {
    wygoz* object;
    unsigned pending = 0;  // threads between UseHandle and Drop
    bool closing = false;  // no new uses once set
  };

  static WygozHandleTable& Get() {
    static WygozHandleTable* table = new WygozHandleTable;  // lives to exit
    return *table;
  }

  // Numbers start at 1, so 0 is never a live handle.
  wygoz::HandleType Add(wygoz* object) {
    std::lock_guard<std::mutex> guard(mutex_);
    wygoz::HandleType h = ++last_;
    entries_.emplace(h, Entry{object});
    return h;
  }

  // Counts the use while the table is locked, but waits for the object only after unlocking.
  // Waiting inside the lock would stall every other handle for as long as this object is busy.
  // Each successful call needs its own Drop, also when one thread nests them. An unknown or
  // closing handle gives null.
  wygoz* Take(wygoz::HandleType h) {
    wygoz* object = nullptr;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto it = entries_.find(h);
      if (it == entries_.end() || it->second.closing) return nullptr;
      ++it->second.pending;
      object = it->second.object;
    }
    // The pending count keeps the object alive while this thread waits.
    object->AcquireUse();
    return object;
  }

  void Release(wygoz::HandleType h) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(h);
    if (it != entries_.end() && it->second.pending > 0) --it->second.pending;
    // Waiters for all handles share this condition variable, so waking just one could wake the
    // wrong one.
    changed_.notify_all();
  }

  // Setting closing first makes new Take calls fail, so pending can only fall. With two uses
  // pending, the second Release lets this go on. A thread that still holds a use of the handle
  // must drop it first, or it waits for itself.
  void Retire(wygoz::HandleType h) {
    std::unique_lock<std::mutex> guard(mutex_);
    auto it = entries_.find(h);
    if (it == entries_.end()) return;
    it->second.closing = true;
    changed_.wait(guard, [&] { return it->second.pending == 0; });
    entries_.erase(it);
  }

  // Does not wait for users, so an object that other threads may reach needs RetireHandle before
  // it is destroyed. After that the entry is already gone and the erase does nothing.
  void Remove(wygoz::HandleType h) {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.erase(h);
  }

 private:
  std::mutex mutex_;  // guards entries_ and last_
  std::condition_variable changed_;
  std::map<wygoz::HandleType, Entry> entries_;
  wygoz::HandleType last_ = 0;  // handles are never reused
};

namespace {

std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Parses a whole decimal integer; false when the text is not one.
bool ParseInteger(const std::string& text, long long* out) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number. Trailing blanks are accepted, other trailing text is not: "12
  // " gives 12, "12x" fails.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str()) return false;
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  *out = v;
  return true;
}

template <typename T>
int Compare(_IntfOper oper, T a, T b) {
  switch (oper) {
    case IntfOper_EQ: return a == b;
    case IntfOper_NE: return a != b;
    case IntfOper_GE: return a >= b;
    case IntfOper_LE: return a <= b;
    case IntfOper_LT: return a < b;
    case IntfOper_GT: return a > b;
  }
  // Reached for an operator code outside the six above, which therefore matches nothing.
  return 0;
}

// Length of text without trailing blanks.
std::size_t Unpadded(const char* text, std::size_t length) {
  // Columns are mostly padding: step over it eight blanks at a time.
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;
  // With 3 characters padded to 20, the length goes 20, 12, 4 here and the byte loop below ends at
  // 3. All eight bytes are alike, so byte order doesn't matter, and memcpy allows any alignment.
  while (length >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text + length - 8, sizeof word);
    if (word != kEightBlanks) break;
    length -= 8;
  }
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

}  // namespace

wygoz::wygoz(RequestDetail* request, ContextInfo* /*context*/, TableManager* manager)
    : impl_(new Impl), sampleType_(IntfSample_None), interval_(0), manager_(manager) {
  if (request != nullptr) {
    impl_->application = request->application;
    impl_->table = request->table;
    impl_->situation = request->situationName;
    impl_->destination = request->destinationNode;
    sampleType_ = request->sampleType;
    interval_ = request->interval;
    impl_->sink = request->sink;
    for (const RequestCondition& given : request->conditions) {
      Impl::Condition c;
      c.given = given;
      c.attribute = given.attribute;
      impl_->conditions.push_back(std::move(c));
    }
  }
  // The manager only fills in names the request left empty.
  if (manager != nullptr) {
    if (impl_->application.empty()) impl_->application = manager->Application();
    if (impl_->table.empty()) impl_->table = manager->Table();
  }
  handle_ = WygozHandleTable::Get().Add(this);
}

wygoz::~wygoz() {
  WygozHandleTable::Get().Remove(handle_);
  delete impl_;
}

void wygoz::PrintSelf() {}

unsigned wygoz::NumColumns() { return 0; }

unsigned wygoz::GetColumnInfo(ColumnInfo*, int) { return GOZ_STATUS_NO_COLUMN; }

// The command is taken by length and need not end in a zero byte. The capsule lives on this stack
// frame, so the callback must not keep its pointer, and the result is what the capsule holds when
// the callback returns.
long wygoz::ExecuteCommand(char* command, int length, char* application) {
  GOZ_CommandCallback callback = vog::FindCallback(application ? application : "");
  if (callback == nullptr) return GOZ_STATUS_NO_CALLBACK;
  std::string text(command ? command : "", command && length > 0 ? static_cast<std::size_t>(length) : 0);
  WygozAutomationCapsule capsule(this, text.c_str(), 0, "", 0, TableName());
  callback(&capsule);
  return capsule.Results();
}

unsigned wygoz::InsertRow(char* row) {
  std::lock_guard<std::mutex> guard(impl_->rowsMutex);
  // Counted before any check, so failing calls count too.
  ++impl_->insertCalls;
  if (impl_->failInsertAt != 0 && impl_->insertCalls == impl_->failInsertAt) return impl_->failInsertStatus;
  if (rowSize_ == 0 || row == nullptr) return GOZ_STATUS_BAD_ROW_SIZE;
  if (impl_->rowCount == impl_->rowsAllocated) {
    // Storage grows by a fixed step: with a default of 10, the first row allocates 10 and the
    // eleventh raises that to 20. A default of 0 is taken as 1, otherwise there would be no room
    // for the copy below.
    unsigned grow = impl_->allocationDefault > 0 ? impl_->allocationDefault : 1;
    try {
      // May move the buffer, which ends the validity of pointers from Data. If it throws, the
      // stored rows and rowsAllocated are unchanged.
      impl_->rows.resize(static_cast<std::size_t>(impl_->rowsAllocated + grow) * rowSize_);
    } catch (const std::bad_alloc&) {
      return GOZ_STATUS_NO_STORAGE;
    }
    impl_->rowsAllocated += grow;
  }
  std::memcpy(impl_->rows.data() + static_cast<std::size_t>(impl_->rowCount) * rowSize_, row, rowSize_);
  ++impl_->rowCount;
  return GOZ_STATUS_OK;
}

void wygoz::PrepareConditions() {
  // Threads that arrive during the first run wait until it is done, so callers can read the
  // prepared fields without a lock.
  std::call_once(impl_->prepared, [this] {
    // Learn the catalogue through the table's own operations.
    std::map<std::string, ColumnInfo> columns;
    unsigned n = NumColumns();
    for (unsigned i = 0; i < n; ++i) {
      ColumnInfo info{};
      if (GetColumnInfo(&info, static_cast<int>(i)) == 0 && info.name != nullptr)
        columns.emplace(Upper(info.name), info);
    }
    for (Impl::Condition& c : impl_->conditions) {
      // The attribute is looked up as given, so one that is not in upper case finds no column and
      // does not filter rows.
      auto it = columns.find(c.given.attribute);
      c.isColumn = it != columns.end();
      if (c.isColumn && vog::IsIntegerColumn(it->second)) {
        bool ok = vog::IntegerForColumn(it->second, c.given.value, &c.intValue);
        c.isInteger = ok;
        c.invalid = !ok;
      }
      c.info.logicalConnector = c.given.startsGroup ? FLT1_OR : FLT1_AND;
      c.info.compareCode = c.given.oper;
      c.info.functionCode = c.given.functionCode;
      c.info.attributeName = c.attribute.c_str();
      if (c.isInteger) {
        // Points at the binary value, not at its text. The integer overloads of IsException read
        // these four bytes back.
        c.info.value = reinterpret_cast<const char*>(&c.intValue);
        c.info.valueLength = 4;
      } else {
        c.info.value = c.given.value.c_str();
        // The length field is 16 bits wide, so it stops at 32767. The text that value points to is
        // not shortened.
        c.info.valueLength = static_cast<std::int16_t>(
            c.given.value.size() > INT16_MAX ? INT16_MAX : c.given.value.size());
      }
    }
  });
}

// Steps through the conditions: 0 means one was delivered, 1 means the end and rewinds the cursor.
// With two conditions, successive calls return 0, 0, 1, 0. The cursor belongs to the object, so
// interleaved walks would each see only part of the list. The entry handed out stays owned by the
// object.
int wygoz::GetFilterInfo(FLT1_FILTERINFO** info) {
  PrepareConditions();
  if (impl_->nextCondition >= impl_->conditions.size()) {
    impl_->nextCondition = 0;
    return 1;
  }
  if (info != nullptr) *info = &impl_->conditions[impl_->nextCondition].info;
  ++impl_->nextCondition;
  return 0;
}

namespace {
// The condition this thread is testing, for ColumnMemo.
thread_local wygoz::Impl::Condition* t_testing = nullptr;

bool EvaluateCondition(wygoz& object, wygoz::Impl::Condition& c, char* row) {
  // An integer column whose value is no integer of its kind matches nothing.
  if (c.invalid) return false;
  // Restores the previous condition on every way out, so a test started inside another one leaves
  // the outer one's memo reachable.
  struct Testing {
    explicit Testing(wygoz::Impl::Condition* c) : outer(t_testing) { t_testing = c; }
    ~Testing() { t_testing = outer; }
    wygoz::Impl::Condition* outer;
  } testing(&c);
  return object.IsColumnException(row, const_cast<char*>(c.attribute.c_str()), c.given.oper,
                                  const_cast<char*>(c.info.value)) != 0;
}
}  // namespace

// Compares addresses, not text: the memo is given only for the very pointer EvaluateCondition
// passed on this thread. Any other string, even an equal one, gets null and has to be resolved
// without a memo.
std::atomic<int>* wygoz::ColumnMemo(const char* attribute) {
  Impl::Condition* c = t_testing;
  if (c == nullptr || attribute != c->attribute.c_str()) return nullptr;
  return &c->memo.column;
}

// A row passes when all column conditions of at least one group hold. For A, B, OR C with A false
// and C true, the first group fails, B is not evaluated, and the second group passes the row. With
// no column condition at all, every row passes.
unsigned wygoz::CheckForException(char* row) {
  PrepareConditions();
  bool anyGroup = false;   // some group holds a row condition
  bool groupOk = true;     // all row conditions of the current group held
  bool groupHas = false;   // the current group holds a row condition
  bool result = false;
  for (std::size_t i = 0; i < impl_->conditions.size(); ++i) {
    Impl::Condition& c = impl_->conditions[i];
    // The first condition opens the first group whatever its flag says, as there is no earlier
    // group to close.
    if (i > 0 && c.given.startsGroup) {
      if (groupHas && groupOk) result = true;
      groupOk = true;
      groupHas = false;
    }
    // Skipped conditions don't mark the group, so a group made up only of them can't pass a row by
    // being empty.
    if (!c.isColumn) continue;
    groupHas = true;
    anyGroup = true;
    if (groupOk && !EvaluateCondition(*this, c, row)) groupOk = false;
  }
  // The last group has no successor to close it in the loop.
  if (groupHas && groupOk) result = true;
  return (!anyGroup || result) ? 1u : 0u;
}

int wygoz::IsColumnException(char*, char*, _IntfOper, char*) { return 0; }

void wygoz::CommandCompleted(WygozAutomationCapsule* capsule) {
  if (capsule != nullptr) capsule->MarkFinished();
}

unsigned wygoz::AddData(char* rows, int count) { return AddRows(rows, count, RAS1__unit); }

// Stops at the first failed insert and returns its status. If row 2 of 5 fails, matching rows 0
// and 1 stay stored and rows 3 and 4 are not tested. The caller's unit decides whether the trace
// line is printed.
unsigned wygoz::AddRows(char* rows, int count, RAS1_Unit& unit) {
  unsigned status = 0;
  for (int i = 0; i < count && status == 0; ++i) {
    char* row = rows + static_cast<std::size_t>(i) * rowSize_;
    if (CheckForException(row) == 0) continue;
    if (RAS1_Sync(unit) & RAS1_DETAIL) RAS1_Printf(unit, __LINE__, "Passing row %d to InsertRow().", i);
    status = InsertRow(row);
  }
  return status;
}

int wygoz::IsException(_IntfOper oper, std::int32_t columnValue, char* value) {
  if (value == nullptr) return 0;
  std::int32_t v;
  // The value is four raw bytes behind a char pointer, which may not be aligned for an integer, so
  // it is copied out.
  std::memcpy(&v, value, sizeof v);
  return Compare(oper, columnValue, v);
}

// Reads the same four bytes as unsigned. A condition of 4000000000 is kept as -294967296 in
// intValue and becomes 4000000000 again here.
int wygoz::IsException(_IntfOper oper, std::uint32_t columnValue, char* value) {
  if (value == nullptr) return 0;
  std::uint32_t v;
  std::memcpy(&v, value, sizeof v);
  return Compare(oper, columnValue, v);
}

int wygoz::IsException(_IntfOper oper, char* column, char* value, int length,
                       IntfDtype dtype) {
  if (column == nullptr || value == nullptr || length < 0) return 0;
  // The column's text ends at its first zero byte; blanks pad it.
  std::size_t colLen = static_cast<std::size_t>(length);
  const void* nul = std::memchr(column, '\0', colLen);
  if (nul != nullptr) colLen = static_cast<std::size_t>(static_cast<const char*>(nul) - column);
  colLen = Unpadded(column, colLen);
  std::size_t valLen = Unpadded(value, std::strlen(value));
  // Cuts the value to what the column could hold, stepping back over continuation bytes so no
  // character is split. With length 4, "abcé" takes 5 bytes; byte 4 is a continuation byte, so the
  // cut moves to 3 and "abc" is compared.
  if (dtype == IntfDtype_UTF8 && valLen > static_cast<std::size_t>(length)) {
    // A UTF-8 column holds at most `length` bytes of whole characters.
    valLen = static_cast<std::size_t>(length);
    while (valLen > 0 && (static_cast<unsigned char>(value[valLen]) & 0xC0) == 0x80) --valLen;
    // The cut may have left blanks at the new end.
    valLen = Unpadded(value, valLen);
  }
  // Byte order, which is code-point order for UTF-8; a prefix sorts first.
  int cmp = std::memcmp(column, value, colLen < valLen ? colLen : valLen);
  // On a common prefix the shorter text is less: "ab" against "abc" gives -1, so LT and NE hold.
  if (cmp == 0) cmp = colLen < valLen ? -1 : (colLen > valLen ? 1 : 0);
  return Compare(oper, cmp, 0);
}

void wygoz::SetRowSize(unsigned bytes) {
  std::lock_guard<std::mutex> guard(impl_->rowsMutex);
  // Rows stored at the old size can't be addressed with a new one, so a change discards them.
  // Setting the same size keeps them.
  if (bytes != rowSize_) {
    impl_->rows.clear();
    impl_->rowCount = 0;
    impl_->rowsAllocated = 0;
  }
  rowSize_ = bytes;
}

void wygoz::SetAllocationDefault(unsigned rows) {
  std::lock_guard<std::mutex> guard(impl_->rowsMutex);
  impl_->allocationDefault = rows;
}

unsigned wygoz::AllocationDefault() const {
  std::lock_guard<std::mutex> guard(impl_->rowsMutex);
  return impl_->allocationDefault;
}

unsigned wygoz::NumRowsAllocated() const {
  std::lock_guard<std::mutex> guard(impl_->rowsMutex);
  return impl_->rowsAllocated;
}

unsigned wygoz::NumDataItems() const {
  std::lock_guard<std::mutex> guard(impl_->rowsMutex);
  return impl_->rowCount;
}

// The pointer leads into the shared buffer and outlives the lock taken here. It is good until
// InsertRow grows the buffer or SetRowSize changes the size.
char* wygoz::Data(unsigned i) {
  std::lock_guard<std::mutex> guard(impl_->rowsMutex);
  if (i >= impl_->rowCount) return nullptr;
  return impl_->rows.data() + static_cast<std::size_t>(i) * rowSize_;
}

unsigned wygoz::Dispatch() {
  std::vector<char> copy;
  unsigned count = 0;
  unsigned size = 0;
  {
    std::lock_guard<std::mutex> guard(impl_->rowsMutex);
    if (impl_->dispatchStatus != 0) return impl_->dispatchStatus;
    if (!impl_->sink) return GOZ_STATUS_OK;
    count = impl_->rowCount;
    size = rowSize_;
    // Only the filled rows are copied, not the spare allocated ones. The sink's pointer ends with
    // this call, and the stored rows remain until ClearCount or a change of row size.
    copy.assign(impl_->rows.begin(), impl_->rows.begin() + static_cast<std::ptrdiff_t>(count) * size);
  }
  // The sink runs without the lock, so it may call back into the object.
  return impl_->sink(*this, copy.data(), static_cast<int>(count), size);
}

void wygoz::ClearCount() {
  std::lock_guard<std::mutex> guard(impl_->rowsMutex);
  // The allocation is kept, so the next inserts overwrite the buffer from its start.
  impl_->rowCount = 0;
}

const char* wygoz::SituationName() const {
  return impl_->situation.empty() ? nullptr : impl_->situation.c_str();
}

const char* wygoz::TableName() const { return impl_->table.c_str(); }
const char* wygoz::ApplicationName() const { return impl_->application.c_str(); }
const char* wygoz::DestinationNode() const { return impl_->destination.c_str(); }

void wygoz::DumpThresholds() {
  PrepareConditions();
  RAS1_Printf(RAS1__unit, __LINE__, "\tthresholds=%zu\n", impl_->conditions.size());
  static const char* const names[] = {"?", "EQ", "NE", "GE", "LE", "LT", "GT"};
  for (const Impl::Condition& c : impl_->conditions) {
    // The code indexes names directly, so the order there must follow _IntfOper. Codes outside 1
    // to 6 print as "?".
    int op = c.given.oper >= 1 && c.given.oper <= 6 ? c.given.oper : 0;
    RAS1_Printf(RAS1__unit, __LINE__, "\t\t%s%s %s \"%s\"\n", c.given.startsGroup ? "OR " : "",
                c.given.attribute.c_str(), names[op], c.given.value.c_str());
  }
}

// Ignores case, unlike the lookup of condition attributes, and takes the first match. On failure
// info is left untouched.
unsigned wygoz::GetColumnInfoByName(const char* name, ColumnInfo* info) {
  if (name == nullptr) return GOZ_STATUS_NO_COLUMN;
  unsigned n = NumColumns();
  for (unsigned i = 0; i < n; ++i) {
    ColumnInfo c{};
    if (GetColumnInfo(&c, static_cast<int>(i)) == 0 && c.name != nullptr &&
        strcasecmp(c.name, name) == 0) {
      if (info != nullptr) *info = c;
      return 0;
    }
  }
  return GOZ_STATUS_NO_COLUMN;
}

void wygoz::FinishedAutomationCommand(WygozAutomationCapsule* capsule) {
  CommandCompleted(capsule);
}

// Counting restarts here: with k = 3 the next two calls run normally, the third returns status
// without storing its row, and the fourth runs normally again. A k of 0 turns this off.
void wygoz::FailInsertRowAt(unsigned k, unsigned status) {
  std::lock_guard<std::mutex> guard(impl_->rowsMutex);
  impl_->insertCalls = 0;
  impl_->failInsertAt = k;
  impl_->failInsertStatus = status;
}

// Any nonzero status makes Dispatch return it without calling the sink, until 0 is set again.
void wygoz::SetDispatchStatus(unsigned status) {
  std::lock_guard<std::mutex> guard(impl_->rowsMutex);
  impl_->dispatchStatus = status;
}

wygoz* wygoz::UseHandle(HandleType handle) { return WygozHandleTable::Get().Take(handle); }

void wygoz::Drop() {
  // The use lock is released first, while the pending count still keeps the object alive. Once
  // Release has run, a waiting RetireHandle may return and the object may be destroyed, so nothing
  // here may touch it afterwards. A thread that doesn't hold the use changes nothing.
  if (ReleaseUse()) WygozHandleTable::Get().Release(handle_);
}

void wygoz::RetireHandle() { WygozHandleTable::Get().Retire(handle_); }

bool wygoz::AcquireUse() {
  std::unique_lock<std::mutex> guard(impl_->useMutex);
  std::thread::id me = std::this_thread::get_id();
  // The owner gets through at once and only deepens its use; others wait until the depth is back
  // to zero.
  impl_->useFree.wait(guard, [&] { return impl_->useDepth == 0 || impl_->useOwner == me; });
  impl_->useOwner = me;
  ++impl_->useDepth;
  return true;
}

bool wygoz::ReleaseUse() {
  std::lock_guard<std::mutex> guard(impl_->useMutex);
  if (impl_->useDepth == 0 || impl_->useOwner != std::this_thread::get_id()) return false;
  if (--impl_->useDepth == 0) {
    impl_->useOwner = std::thread::id();
    impl_->useFree.notify_all();
  }
  return true;
}

namespace vog {

bool IsIntegerColumn(const ColumnInfo& column) { return column.type == 3 || column.type == 4; }

bool IntegerForColumn(const ColumnInfo& column, const std::string& value, std::int32_t* out) {
  long long v = 0;
  bool ok = ParseInteger(value, &v);
  // Type 3 takes the signed 32-bit range, the other branch 0 to 4294967295. So -1 is accepted for
  // type 3 and refused for type 4.
  if (column.type == 3) ok = ok && v >= INT32_MIN && v <= INT32_MAX;
  else ok = ok && v >= 0 && v <= static_cast<long long>(UINT32_MAX);
  // Values above 2147483647 keep their bit pattern in the signed result. A refused value stores 0,
  // so callers must check the return value to tell it from a real 0.
  if (out != nullptr) *out = ok ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v)) : 0;
  return ok;
}

}  // namespace vog
