#include "history/GOZASInfoBase.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "foundation/Conversions.h"
#include "foundation/CounterArithmetic.h"
#include "tables/rows/vyd_qmzbicdet_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "vog/goz.h"
#include "vog/wygoz.h"
#include "zbaccess/PCFMessageIterator.h"

namespace {

constexpr std::int32_t kIntegerType = 3;
constexpr std::int32_t kStringType = 4;
constexpr std::int32_t kIntegerListType = 5;
constexpr std::int32_t kByteStringType = 9;
constexpr std::int32_t kInteger64Type = 23;
constexpr std::int32_t kInteger64ListType = 25;
constexpr int kConnectionIdBytes = 24;

std::int32_t Low32(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

}  // namespace

void GOZASInfoBase::TakeInt(const PCFMessageIterator& it, std::int32_t* field) {
  if (it.Type() == kIntegerType) *field = it.IntegerValue();
}

void GOZASInfoBase::TakeInt64(const PCFMessageIterator& it, std::int64_t* field) {
  if (it.Type() == kInteger64Type) *field = it.Integer64Value();
}

// A list replaces the field whole, as a number or a text does: a list that
// comes again, shorter, must not leave values of the one before behind it
// to be summed with its own. Values past its count are 0, a list's absent.
void GOZASInfoBase::TakeList(const PCFMessageIterator& it, std::int32_t* field, int capacity) {
  if (it.Type() != kIntegerListType) return;
  const int n = it.Count() < capacity ? it.Count() : capacity;
  for (int i = 0; i < capacity; ++i) field[i] = i < n ? static_cast<std::int32_t>(it.ListValue(i)) : 0;
}

void GOZASInfoBase::TakeList64(const PCFMessageIterator& it, std::int64_t* field, int capacity) {
  if (it.Type() != kInteger64ListType) return;
  const int n = it.Count() < capacity ? it.Count() : capacity;
  for (int i = 0; i < capacity; ++i) field[i] = i < n ? it.ListValue(i) : 0;
}

void GOZASInfoBase::TakeText(const PCFMessageIterator& it, char* field, int capacity) {
  if (it.Type() != kStringType || it.StringLength() <= 0 || it.String() == nullptr) return;
  const int n = it.StringLength() < capacity ? it.StringLength() : capacity;
  GOZ_CopyUnpad(field, it.String(), n);
}

void GOZASInfoBase::TakeConnectionId(const PCFMessageIterator& it, char* field) {
  if (it.Type() != kByteStringType || it.String() == nullptr) return;
  const int n = it.StringLength() < kConnectionIdBytes ? it.StringLength() : kConnectionIdBytes;
  std::memset(field, 0, 2 * kConnectionIdBytes + 1);
  VYD_HexToChars(field, reinterpret_cast<const unsigned char*>(it.String()), 2 * n, n, 1);
}

// Rates and counts are capped at the column's limits, never wrapped: a sum
// past 2^31 shows as 2147483647, not as a negative count. A count the
// message did not carry (-1) has no rate either: -1, not -100 / interval.
std::int32_t GOZASInfoBase::Rate(std::int64_t value, std::int32_t interval) {
  return counters::RateOfCount(value, interval);
}

std::int64_t GOZASInfoBase::CountSum(const std::int32_t* values, int count) {
  std::int64_t sum = -1;
  for (int i = 0; i < count; ++i) {
    const std::int64_t v = CountOf(values[i]);
    if (v >= 0) sum = (sum < 0 ? 0 : sum) + v;
  }
  return sum;
}

void GOZASInfoBase::SumColumns(const std::int32_t* values, int count, std::int32_t interval, std::int32_t* rate,
                               std::int32_t* countColumn) {
  const std::int64_t sum = count > 0 ? CountSum(values, count) : 0;
  *rate = Rate(sum, interval);
  *countColumn = counters::Clamp32(sum);
}

void GOZASInfoBase::Total64Columns(const std::int64_t* pair, std::int32_t interval, std::int32_t* rate,
                                   char* text20) {
  // Two 64-bit totals: their sum saturates rather than wraps.
  std::int64_t total = 0;
  if (__builtin_add_overflow(pair[0], pair[1], &total))
    total = pair[0] > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  *rate = Rate(total, interval);
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(total));
  if (n > 0 && n <= 19) {
    std::memcpy(text20, text, static_cast<std::size_t>(n) + 1);
  } else {
    text20[0] = '\0';
  }
}

std::int32_t GOZASInfoBase::DetailCount64(std::int64_t value) {
  if (value > INT32_MAX) return -1;
  return Low32(static_cast<std::uint64_t>(value));
}

std::int32_t GOZASInfoBase::PairMinimum(const std::int32_t* pair, const std::int64_t* counts) {
  const bool used[2] = {counts[0] > 0, counts[1] > 0};
  if (used[0] != used[1]) return used[0] ? pair[0] : pair[1];
  return pair[0] < pair[1] ? pair[0] : pair[1];
}

std::int32_t GOZASInfoBase::PairAverage(const std::int32_t* pair, const std::int64_t* counts) {
  // Weights held below 2^31, like the averages: each product fits 62 bits.
  const std::int64_t n0 = counts[0] > 0 ? counters::Clamp32(counts[0]) : 0;
  const std::int64_t n1 = counts[1] > 0 ? counters::Clamp32(counts[1]) : 0;
  if (n0 + n1 == 0) return static_cast<std::int32_t>((static_cast<std::int64_t>(pair[0]) + pair[1]) / 2);
  return counters::Clamp32((pair[0] * n0 + pair[1] * n1) / (n0 + n1));
}

void GOZASInfoBase::InitRow(char* row, const VydRowColumn* columns, std::size_t count,
                            std::initializer_list<const char*> keep) {
  for (std::size_t i = 0; i < count; ++i) {
    const VydRowColumn& c = columns[i];
    bool kept = false;
    for (const char* name : keep) kept = kept || std::strcmp(name, c.name) == 0;
    if (kept) continue;
    if (c.type == 3 || c.type == 4) {
      const std::int32_t minus1 = -1;
      std::memcpy(row + c.offset, &minus1, sizeof minus1);
    } else {
      std::memset(row + c.offset, ' ', c.length);
    }
  }
}

void GOZASInfoBase::MessageDetail(vyd_qmzbimdet_asrow* row, std::int32_t metric, const std::int32_t* pair,
                                  std::int32_t interval, bool asIs) {
  row->msg_metr = metric;
  if (asIs) {
    row->npm_c = pair[0];
    row->pm_c = pair[1];
    row->npm_r = -1;
    row->pm_r = -1;
    return;
  }
  row->npm_c = counters::Clamp32(CountOf(pair[0]));
  row->pm_c = counters::Clamp32(CountOf(pair[1]));
  row->npm_r = Rate(CountOf(pair[0]), interval);
  row->pm_r = Rate(CountOf(pair[1]), interval);
}

void GOZASInfoBase::MessageDetail64(vyd_qmzbimdet_asrow* row, std::int32_t metric, const std::int64_t* pair,
                                    std::int32_t interval) {
  row->msg_metr = metric;
  row->npm_r = Rate(pair[0], interval);
  row->pm_r = Rate(pair[1], interval);
  row->npm_c = DetailCount64(pair[0]);
  row->pm_c = DetailCount64(pair[1]);
}

int GOZASInfoBase::BaseGetCallDetail(vyd_qmzbicdet_asrow* row, const std::int32_t* list, int count,
                                     std::int32_t interval) {
  if (list == nullptr || count < 9 || interval < 0) return 0;
  if (interval == 0) interval = 1;
  std::int32_t* rates[] = {&row->q_r, &row->nl_r, &row->prcs_r, &row->qmgr_r,
                           &row->ch_r, &row->auth_r, &row->list_r, &row->serv_r};
  std::int32_t* counts[] = {&row->q_c, &row->nl_c, &row->prcs_c, &row->qmgr_c,
                            &row->ch_c, &row->auth_c, &row->list_c, &row->serv_c};
  // Object types 3 and 9 and above have no column.
  const int elements[] = {0, 1, 2, 4, 5, 6, 7, 8};
  for (int i = 0; i < 8; ++i) {
    const std::int64_t n = CountOf(list[elements[i]]);
    *rates[i] = Rate(n, interval);
    *counts[i] = counters::Clamp32(n);
  }
  return 1;
}

void GOZASInfoBase::CopyColumn(char* column, std::size_t width, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(column, text, n < width ? n : width);
}

void GOZASInfoBase::Emit(wygoz* agent, void* row) {
  if (agent != nullptr) agent->AddData(static_cast<char*>(row), 1);
}

namespace {

// The last handle given. A busy queue manager's groups take hundreds of
// millions of handles in weeks, and a start time past 2038 does not fit 31
// bits: the count is kept in range, never overflowed, and never gives 0 or
// a negative handle (0 is the detail tables' "no handle").
std::int32_t& LastSampleHandle() {
  static std::int32_t last = static_cast<std::int32_t>(std::time(nullptr) % INT32_MAX);
  return last;
}

}  // namespace

std::int32_t GOZASInfoBase::NextSampleHandle() {
  std::int32_t& last = LastSampleHandle();
  last = last >= 1 && last < INT32_MAX ? last + 1 : 1;
  return last;
}

void GOZASInfoBase::SetNextSampleHandle(std::int32_t next) {
  LastSampleHandle() = next >= 1 ? next - 1 : 0;
}
