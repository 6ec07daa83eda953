/*
 * Answers column queries, tests filter conditions, dumps objects to the trace and pushes event
 * rows, with a table's description supplying what differs between tables. Column reads add a
 * catalogue offset to a row pointer, so description and row layout must agree. The filter test
 * remembers the column it found in a slot the object hands out. The push works on handles, not
 * object pointers, once it has released the manager's lock.
 */
#include "tables/template/TableTemplate.h"

#include <cstring>
#include <string>
#include <vector>

// The flow flag is sampled once here, so an exit event appears exactly when an entry event did,
// even if tracing is switched in between.
TableTrace::TableTrace(RAS1_Unit& unit, int line, const char* function)
    : unit_(unit), function_(function), on_((RAS1_Sync(unit) & RAS1_FLOW) != 0) {
  if (on_) RAS1_Event(unit_, line, RAS1_EV_ENTRY, function_);
}

TableTrace::~TableTrace() {
  if (!on_) return;
  // A status of 0 that was set explicitly still takes this branch; the flag, not the value,
  // decides.
  if (hasStatus_) RAS1_Printf(unit_, 0, "%s Exit, status=%u", function_, status_);
  else RAS1_Event(unit_, 0, RAS1_EV_EXIT, function_);
}

unsigned TemplateGetColumnInfo(const TableDescription& table, ColumnInfo* info, int index) {
  // The sign is tested before the cast, since -1 as unsigned would be a huge index.
  if (index < 0 || static_cast<unsigned>(index) >= table.numColumns) return kTableBadColumnIndex;
  if (info == nullptr) return kTableBadColumnIndex;
  const TableColumn& c = table.columns[index];
  info->name = c.name;
  info->offset = c.offset;
  info->length = c.length;
  info->type = c.type;
  return 0;
}

int TemplateIsColumnException(const TableDescription& table, wygoz& object, char* row,
                              char* attribute, _IntfOper oper, char* value) {
  if (row == nullptr || attribute == nullptr) return 0;
  // A request's condition names its column once; the rows after the first
  // reuse what the first found.
  std::atomic<int>* memo = object.ColumnMemo(attribute);
  // -2 means not yet searched and -1 means searched without a match, so an unknown name is also
  // looked up just once. With no slot the search runs on each call.
  int index = memo != nullptr ? memo->load(std::memory_order_relaxed) : -2;
  if (index == -2) {
    index = -1;
    for (unsigned i = 0; i < table.numColumns; ++i)
      if (std::strcmp(table.columns[i].attribute, attribute) == 0) {
        index = static_cast<int>(i);
        break;
      }
    // Relaxed order is enough: the index stands alone, and threads that race here store the same
    // result for the same table and name.
    if (memo != nullptr) memo->store(index, std::memory_order_relaxed);
  }
  if (index < 0 || static_cast<unsigned>(index) >= table.numColumns) return 0;
  const TableColumn& c = table.columns[index];
  char* field = row + c.offset;
  switch (c.testType) {
    case 3: {
      std::int32_t v;
      // Copying the bytes avoids a misaligned read, as a column offset need not be a multiple of
      // four.
      std::memcpy(&v, field, sizeof v);
      return object.IsException(oper, v, value);
    }
    case 4: {
      // Signedness matters for the comparison: the bytes FF FF FF FF are 4294967295 here but -1
      // under type 3.
      std::uint32_t v;
      std::memcpy(&v, field, sizeof v);
      return object.IsException(oper, v, value);
    }
    case 12:
      return object.IsException(oper, field, value, c.length, IntfDtype_UTF8);
    case kHexTextTest: {
      // The upper-casing is done on a copy, leaving the caller's condition value unchanged for
      // later rows. A null value matches nothing.
      std::string upper = value != nullptr ? value : "";
      UpperHexDigits(upper.data());
      return value != nullptr ? object.IsException(oper, field, upper.data(), c.length) : 0;
    }
    default:
      return object.IsException(oper, field, value, c.length);
  }
}

// Works in place and accepts null. Other characters stay as they are, so "9fz" becomes "9Fz".
void UpperHexDigits(char* text) {
  for (; text != nullptr && *text != '\0'; ++text)
    if (*text >= 'a' && *text <= 'f') *text = static_cast<char>(*text - 'a' + 'A');
}

void TemplatePrintSelf(const TableDescription& table, wygoz& object) {
  RAS1_Unit& unit = table.unit;
  if ((RAS1_Sync(unit) & RAS1_STATE) == 0) return;
  TableTrace trace(unit, __LINE__, "PrintSelf");
  // The two numbers of the title are the object's handle, split in halves.
  std::uint64_t handle = object.Handle();
  // A handle of 0x0000000200000005 prints as <2,5>.
  RAS1_Printf(unit, __LINE__, "%s @%p <%u,%u>\n", table.baseClass, static_cast<void*>(&object),
              static_cast<unsigned>(handle >> 32), static_cast<unsigned>(handle & 0xFFFFFFFFu));
  RAS1_Printf(unit, __LINE__, "\t::appl=%s,table=%s,interval=%d,samptype=%d\n",
              object.ApplicationName(), object.TableName(), object._get_interval(),
              static_cast<int>(object._get_sampletype()));
  object.DumpThresholds();
  RAS1_Printf(unit, __LINE__, "\t_data {\n");
  unsigned count = object.NumDataItems();
  RAS1_Printf(unit, __LINE__, "\t\tcount=%d, allocated=%d, allocSize=%d\n", static_cast<int>(count),
              static_cast<int>(object.NumRowsAllocated()), static_cast<int>(object.AllocationDefault()));
  for (unsigned r = 0; r < count; ++r) {
    const char* row = object.Data(r);
    if (row == nullptr) break;
    RAS1_Printf(unit, __LINE__, "\t\t{\n");
    for (unsigned i = 0; i < table.numColumns; ++i) {
      const TableColumn& c = table.columns[i];
      const char* field = row + c.offset;
      // The dump goes by the reported type, not the test type, so hexadecimal and UTF-8 tested
      // columns print as text.
      if (c.type == 3) {
        std::int32_t v;
        std::memcpy(&v, field, sizeof v);
        RAS1_Printf(unit, __LINE__, "\t\t%s=%d\n", c.name, v);
      } else if (c.type == 4) {
        std::uint32_t v;
        std::memcpy(&v, field, sizeof v);
        RAS1_Printf(unit, __LINE__, "\t\t%s=%u\n", c.name, v);
      } else {
        // The precision bounds the read to the column, because a field that fills its width has no
        // terminator.
        RAS1_Printf(unit, __LINE__, "\t\t%s=\"%.*s\"\n", c.name, static_cast<int>(c.length), field);
      }
    }
    RAS1_Printf(unit, __LINE__, "\t\t}\n");
  }
  RAS1_Printf(unit, __LINE__, "}\n");
}

unsigned TemplateEventArrived(TableManager* manager, char* rows, int count) {
  if (manager == nullptr) return 0;
  // The open requests are noted under the table's lock, but served without
  // it: a push waits for a request's sample in progress and for its
  // requester to take the rows, and the table's other requests must open
  // and close meanwhile. The handle finds a request closed since as gone.
  std::vector<wygoz::HandleType> open;
  manager->lock();
  WygozListIter iter(manager->List());
  while (wygoz* object = iter.Next()) open.push_back(object->Handle());
  manager->unlock();
  unsigned result = 0;
  for (wygoz::HandleType handle : open) {
    // A successful UseHandle is paired with Drop at the end of the pass; a null result skips both.
    wygoz* object = wygoz::UseHandle(handle);
    if (object == nullptr) continue;
    object->AddData(rows, count);
    unsigned status = object->Dispatch();
    // A later success does not erase an earlier failure: statuses 5, 0, 7, 0 return 7.
    if (status != 0) result = status;
    // Clearing follows Dispatch, which needs the rows just added.
    object->ClearCount();
    object->Drop();
  }
  return result;
}
