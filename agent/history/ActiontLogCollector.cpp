/*
 * Turns a filled action record into a row on the stack and passes it straight to a registered
 * function. A producer starts a record with VYD_InitActionRecord, adds texts with
 * VYD_SetActionField and calls emitSample on the object from getInstance; setActionLogData then
 * builds the row. The instance pointer and the sink are process-wide atomics, with a mutex around
 * making and deleting the instance. While no sink is installed, rows are built and dropped.
 */
#include "history/ActiontLogCollector.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "foundation/Conversions.h"
#include "juv/bss1.h"
#include "juv/ras1.h"

RAS1_UNIT("ActiontLogCollector");

namespace {

std::mutex g_instanceMutex;                       // guards making and destroying the instance
std::atomic<ActiontLogCollector*> g_instance{nullptr};
std::atomic<ActiontLogCollector::RowSink> g_sink{nullptr};

constexpr std::size_t kRowSize = sizeof(VYD_ActionRecord);

// Text columns of the row in order: offset and width.
struct TextColumn {
  std::size_t offset;
  std::size_t width;
};
// One offset serves both record and row, as their layouts are the same. A text column missing here
// would stay zero in each row; the two integers are copied separately.
constexpr TextColumn kTextColumns[] = {
    {offsetof(VYD_ActionRecord, originnode), sizeof(VYD_ActionRecord::originnode)},
    {offsetof(VYD_ActionRecord, qmname), sizeof(VYD_ActionRecord::qmname)},
    {offsetof(VYD_ActionRecord, host_name), sizeof(VYD_ActionRecord::host_name)},
    {offsetof(VYD_ActionRecord, log_dttm), sizeof(VYD_ActionRecord::log_dttm)},
    {offsetof(VYD_ActionRecord, userid), sizeof(VYD_ActionRecord::userid)},
    {offsetof(VYD_ActionRecord, actcmd), sizeof(VYD_ActionRecord::actcmd)},
    {offsetof(VYD_ActionRecord, msgid), sizeof(VYD_ActionRecord::msgid)},
    {offsetof(VYD_ActionRecord, correlid), sizeof(VYD_ActionRecord::correlid)},
    {offsetof(VYD_ActionRecord, zbmd_crc), sizeof(VYD_ActionRecord::zbmd_crc)},
    {offsetof(VYD_ActionRecord, srcqname), sizeof(VYD_ActionRecord::srcqname)},
    {offsetof(VYD_ActionRecord, tgtqmname), sizeof(VYD_ActionRecord::tgtqmname)},
    {offsetof(VYD_ActionRecord, tgtqname), sizeof(VYD_ActionRecord::tgtqname)},
};

}  // namespace

ActiontLogCollector* ActiontLogCollector::getInstance() {
  ActiontLogCollector* instance = g_instance.load(std::memory_order_acquire);
  if (instance != nullptr) return instance;
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  // Looked at again under the mutex: two threads may both have seen null above, and the second
  // would otherwise make another instance and lose the first.
  instance = g_instance.load(std::memory_order_relaxed);
  if (instance == nullptr) {
    instance = new (std::nothrow) ActiontLogCollector();
    if (instance == nullptr) {
      if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("malloc ActiontLogCollector instance failed");
      return nullptr;
    }
    // Release pairs with the acquire load at the top, so a thread that skips the mutex sees a
    // fully constructed object.
    g_instance.store(instance, std::memory_order_release);
  }
  return instance;
}

void ActiontLogCollector::destroy() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  delete g_instance.exchange(nullptr);
}

void ActiontLogCollector::SetRowSink(RowSink sink) { g_sink.store(sink); }

void ActiontLogCollector::emitSample(const VYD_ActionRecord* record) {
  RAS1_ENTRY("ActiontLogCollector::emitSample");
  if (record == nullptr) return;
  char row[kRowSize];
  setActionLogData(row, record);
  // Loaded once, so a sink removed meanwhile cannot turn null between test and call. The row dies
  // with this call; a sink that needs it longer must copy it.
  if (RowSink sink = g_sink.load()) sink(row, 1);
}

void ActiontLogCollector::setActionLogData(char* row, const VYD_ActionRecord* record) {
  std::memset(row, 0, kRowSize);
  const char* src = reinterpret_cast<const char*>(record);
  for (const TextColumn& c : kTextColumns) {
    // A text that fills its column has no NUL, so the width must bound the search or it would run
    // into the next column.
    const std::size_t n = strnlen(src + c.offset, c.width);
    std::memcpy(row + c.offset, src + c.offset, n);
  }
  std::memcpy(row + offsetof(VYD_ActionRecord, acttype), &record->acttype, sizeof record->acttype);
  std::memcpy(row + offsetof(VYD_ActionRecord, zbrsncode), &record->zbrsncode, sizeof record->zbrsncode);
}

char* ActiontLogCollector::getTimeStamp(char* buffer) {
  // The one framework stamp of a local time: a year it cannot hold gives
  // no time rather than digits spilling into the month.
  std::memset(buffer, '0', 16);
  convertToWYTime(std::time(nullptr), buffer, 16);
  // The stamp takes exactly 16 bytes, so the terminator is added here, in the 17th.
  buffer[16] = '\0';
  return buffer;
}

// A null text leaves the field as it was. A shorter text gets one NUL and older bytes remain
// behind it: "XY" over "ABCDEF" leaves "DEF" after the NUL, which setActionLogData does not copy.
void VYD_SetActionField(char* field, std::size_t width, const char* text) {
  if (text == nullptr) return;
  const std::size_t n = strnlen(text, width);
  std::memcpy(field, text, n);
  if (n < width) field[n] = '\0';
}

void VYD_InitActionRecord(VYD_ActionRecord* record, const char* originNode, const char* qmgrName,
                          const char* hostName) {
  std::memset(record, 0, sizeof *record);
  VYD_SetActionField(record->originnode, sizeof record->originnode, originNode);
  VYD_SetActionField(record->qmname, sizeof record->qmname, qmgrName);
  VYD_SetActionField(record->host_name, sizeof record->host_name, hostName);
  char stamp[17];
  ActiontLogCollector::getTimeStamp(stamp);
  // Copies 16 of the 17 bytes: the column has no room for the terminator.
  std::memcpy(record->log_dttm, stamp, sizeof record->log_dttm);
}
