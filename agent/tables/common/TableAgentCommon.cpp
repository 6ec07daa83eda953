/*
 * Turns a request's filter conditions into bounded values an agent can inquire by, and carries
 * result rows through a ring to the framework. FilterGroups walks the conditions first and records
 * the OR group of each; the name pre-filter, time bounds and integer readers then ask it whether a
 * value may narrow the inquiry. Taking a condition only gathers state, so Finish must follow the
 * walk to drop values that conflict or do not bind. Rows go through OfferRow, which filters and
 * keeps them, and later DrainRows, which inserts them.
 */
#include "tables/common/TableAgentCommon.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/Log.h"
#include "foundation/TextHelpers.h"
#include "juv/egg1.h"
#include "juv/ras1.h"
#include "requests/FillString.h"
#include "vog/goz.h"

RAS1_UNIT("TableAgentCommon");

bool IsFilterOn(const FLT1_FILTERINFO* info, const char* column) {
  return info != nullptr && info->attributeName != nullptr && std::strcmp(info->attributeName, column) == 0;
}

// The field is emptied first, so a null or zero-length value leaves an empty string, not old text.
// With a 17-byte field, a stated length of 40 and maxChars 10, n goes 40, 16, 10.
void CopyFilterValue(char* field, std::size_t fieldSize, const FLT1_FILTERINFO* info, int maxChars) {
  if (field == nullptr || fieldSize == 0) return;
  field[0] = '\0';
  if (info == nullptr || info->value == nullptr || info->valueLength <= 0) return;
  // Bounded by the field whatever the condition's length says.
  int n = info->valueLength;
  int room = static_cast<int>(fieldSize - 1);
  if (n > room) n = room;
  if (maxChars >= 0 && n > maxChars) n = maxChars;
  GOZ_CopyUnpad(field, info->value, n);
}

bool FitsUnpadded(const char* text, int length, std::size_t maxChars) {
  if (text == nullptr || length <= 0) return true;
  const std::size_t used = VYDRequestTextLength(text, static_cast<std::size_t>(length));
  // SIZE_MAX is tested apart, so it is refused even when maxChars is just as large.
  return used != SIZE_MAX && used <= maxChars;
}

bool ReadParma(const FLT1_FILTERINFO* info, int sampleType, int* firstN, int* lastN) {
  if (!IsFilterOn(info, "PARMA")) return false;
  // For other sample types firstN and lastN stay untouched, so the caller must have set them
  // before the walk.
  if (sampleType != IntfSample_Situation) return true;
  char text[64];
  CopyFilterValue(text, sizeof text, info, 63);
  SetFirstnLastn(text, firstN, lastN);
  return true;
}

bool IsHistoricalCollection(const char* situationName) {
  return situationName != nullptr && std::strncmp(situationName, "UADVISOR_", 9) == 0;
}

// A count of 6 changes nothing, 7 asks for 7 and 800 asks for 500.
void ApplyAllocationDefault(wygoz& object, int count) {
  if (count <= 6) return;
  int rows = count > 500 ? 500 : count;
  object.SetAllocationDefault(static_cast<unsigned>(rows));
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Set allocation default: %d\n", rows);
}

void TimeBounds::Clear() {
  lower[0] = upper[0] = '\0';
  count = 0;
  haveLower = haveUpper = false;
  narrowing = true;
}

bool TimeBounds::Take(const FLT1_FILTERINFO* info, const char* attribute, bool alsoStrict,
                      const FilterGroups& groups) {
  if (!IsFilterOn(info, attribute)) return false;
  ++count;
  // One condition that may not narrow settles it for the whole attribute, even if its compare code
  // sets no bound; only Clear resets this.
  if (!groups.MayNarrow(info)) narrowing = false;
  int code = info->compareCode;
  if (code == IntfOper_GE || (alsoStrict && code == IntfOper_GT)) {
    CopyFilterValue(lower, sizeof lower, info, 16);
    haveLower = true;
  } else if (code == IntfOper_LE || (alsoStrict && code == IntfOper_LT)) {
    CopyFilterValue(upper, sizeof upper, info, 16);
    haveUpper = true;
  }
  return true;
}

void TimeBounds::Finish() {
  // Clearing the flags is enough, because the steps below overwrite the text of a bound that is
  // not held.
  if (count > 2 || !narrowing) haveLower = haveUpper = false;
  // A condition with an empty value bounds nothing.
  if (lower[0] == '\0') haveLower = false;
  if (upper[0] == '\0') haveUpper = false;
  if (!haveLower) {
    std::memset(lower, '0', 16);
    lower[16] = '\0';
  }
  // haveUpper stays false although upper now holds the current time; ReadingUpper relies on this
  // to tell a requested end from a filled-in one.
  if (!haveUpper) {
    GOZ_GenerateTimeStamp(upper, 0);
    upper[16] = '\0';
  }
}

void TimeBounds::ReadingUpper(char out[17]) const {
  // Every framework timestamp sorts below sixteen '9'.
  std::memcpy(out, haveUpper ? upper : "9999999999999999", 16);
  out[16] = '\0';
}

void RequestingUser::Clear() {
  std::memset(bytes, ' ', sizeof bytes);
  length = 0;
  unusable = false;
  taken = false;
  twoUsers = false;
}

bool RequestingUser::Take(const FLT1_FILTERINFO* info, const char* attribute) {
  if (!IsFilterOn(info, attribute)) return false;
  char before[17] = "";
  // The earlier id must be read before bytes, length and unusable are overwritten. It is compared
  // unpadded, so the same user sent with different blank padding is not taken for two.
  if (taken) ToUnpaddedText(before);
  // Nothing of an earlier value is kept: its bytes past this one's length
  // would otherwise lengthen this id into another.
  std::memset(bytes, ' ', sizeof bytes);
  // The received length is kept whole, while n limits the copy to the 16 bytes there is room for.
  length = info->valueLength > 0 ? info->valueLength : 0;
  int n = length < 16 ? length : 16;
  if (info->value != nullptr && n > 0) std::memcpy(bytes, info->value, static_cast<std::size_t>(n));
  // The id ends at its first zero byte and is kept to 16 bytes: a value
  // that goes on past either with more than padding (blanks, zero bytes),
  // "ops1" and twelve blanks and more, or "ops1", a zero byte and more, is
  // not the id the kept text spells. The whole value is read (unscrambled,
  // as it was scrambled whole) only to learn that.
  unusable = false;
  if (info->value != nullptr && length > 0) {
    std::string whole(info->value, static_cast<std::size_t>(length));
    EGG1_UnScramble(whole.data(), length, EGG1_MODE_TEXT);
    bool ended = false;
    for (std::size_t i = 0; i < whole.size() && !unusable; ++i) {
      if (whole[i] == '\0') ended = true;
      else if (whole[i] != ' ' && (ended || i >= 16)) unusable = true;
    }
  }
  if (taken) {
    char now[17];
    ToUnpaddedText(now);
    if (std::strcmp(before, now) != 0) twoUsers = true;
  }
  taken = true;
  // unusable was worked out afresh for this value alone, so the lasting twoUsers is carried back
  // into it; a third condition cannot undo the conflict.
  if (twoUsers) unusable = true;
  return true;
}

void RequestingUser::ToText(char out[17]) const {
  std::memcpy(out, bytes, 16);
  out[16] = '\0';
  if (length == 0) return;
  // Only 16 bytes were kept; never work past them.
  int n = length < 16 ? length : 16;
  // Unscrambling works on the copy in out, so the stored bytes stay as received and the text can
  // be asked for repeatedly.
  EGG1_UnScramble(out, n, EGG1_MODE_TEXT);
  // Two blanks and "ops1" with n = 6 give skip = 2: four characters move to the front and two
  // blanks fill the places they left.
  if (out[0] == ' ') {
    int skip = 0;
    while (skip < n && out[skip] == ' ') ++skip;
    std::memmove(out, out + skip, static_cast<std::size_t>(n - skip));
    std::memset(out + (n - skip), ' ', static_cast<std::size_t>(skip));
  }
  if (unusable) {
    // Where the text would end: at its first zero byte, else at the last byte kept.
    const std::size_t end = strnlen(out, 15);
    out[end] = '\x7f';
  }
}

void RequestingUser::ToUnpaddedText(char out[17]) const {
  ToText(out);
  for (int i = 15; i >= 0 && out[i] == ' '; --i) out[i] = '\0';
}

bool FieldBeginsWith(const char* field, std::size_t width, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  // The width is checked first, so the comparison cannot run past the field, which needs no
  // terminator. An empty prefix matches.
  return n <= width && std::memcmp(field, prefix, n) == 0;
}

void BlankColumn(char* column, std::size_t width) {
  if (column != nullptr) std::memset(column, ' ', width);
}

void ZeroTimestamp(char* column) {
  if (column != nullptr) std::memset(column, '0', 16);
}

void CopyTextColumn(char* column, std::size_t width, const char* text) {
  if (column == nullptr || text == nullptr) return;
  // The search stops at width, so longer text is cut, and no terminator is written into the
  // column.
  std::size_t n = strnlen(text, width);
  std::memcpy(column, text, n);
}

// firstN wins when both are positive, and neither being positive counts as a failure. The caller
// owns the returned ring.
CircularBuffer* FirstnLastnBuffer(int firstN, int lastN, unsigned rowSize) {
  int capacity = firstN > 0 ? firstN : lastN;
  CircularBuffer* ring = capacity > 0 ? new CircularBuffer(static_cast<unsigned>(capacity), rowSize) : nullptr;
  if (ring != nullptr && ring->valid()) return ring;
  delete ring;
  if (g_log != nullptr) g_log->LogMessage(3, "Circular Buffer");
  return nullptr;
}

// With firstN = 10 the result turns false at the tenth kept row. Without first-n it stays true,
// since the last rows are known only once the walk has ended.
bool OfferRow(wygoz& object, CircularBuffer& ring, char* row, int firstN, bool* kept) {
  const bool accepted = object.CheckForException(row) != 0;
  if (accepted) ring.Put(row);
  if (kept != nullptr) *kept = accepted;
  // With first-n the walk stops once first-n rows were kept, or as many as
  // the ring could hold (a first-n answer never drops its earlier rows).
  return !(firstN > 0 && (ring.count() >= static_cast<unsigned>(firstN) || ring.count() >= ring.capacity()));
}

// An empty ring gives status 0. After a failed insert the rows not yet fetched stay in the ring.
unsigned DrainRows(wygoz& object, CircularBuffer& ring) {
  unsigned status = 0;
  while (status == 0) {
    char* row = ring.Get();
    if (row == nullptr) break;
    status = object.InsertRow(row);
  }
  return status;
}

// The condition must not be null; callers check that beforehand.
bool IsPrefilterEqual(const FLT1_FILTERINFO* info) {
  return info->compareCode == IntfOper_EQ && info->functionCode != 6 && info->functionCode != 7;
}

FilterGroups::FilterGroups(wygoz& request) {
  // The column names as the framework matches them: upper case, exactly.
  std::vector<std::string> columns;
  const unsigned n = request.NumColumns();
  for (unsigned i = 0; i < n; ++i) {
    ColumnInfo column{};
    if (request.GetColumnInfo(&column, static_cast<int>(i)) != 0 || column.name == nullptr) continue;
    std::string name = column.name;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    columns.push_back(std::move(name));
  }
  bool groupCounted = false;  // the current group already counts as a row group
  int group = 0;
  FLT1_FILTERINFO* info = nullptr;
  while (request.GetFilterInfo(&info) == 0) {
    if (info == nullptr) continue;
    // The first condition's connector is ignored, so numbering starts at group 0. "A=1 AND B=2 OR
    // A=3" on columns A and B gives groups 0, 0, 1 and rowGroups_ 2.
    if (!seen_.empty() && info->logicalConnector == FLT1_OR) {
      groupCounted = false;
      ++group;
    }
    bool column = false;
    if (info->attributeName != nullptr)
      for (const std::string& name : columns)
        if (name == info->attributeName) column = true;
    if (column && !groupCounted) {
      ++rowGroups_;
      groupCounted = true;
    }
    // The pointer is kept, not a copy, and MayNarrow later finds the condition by that address, so
    // the request's conditions must outlive this object.
    seen_.push_back(Seen{info, column, group});
  }
}

namespace {

// The value without the trailing blanks the framework's filter ignores.
std::string_view UnpaddedValue(const FLT1_FILTERINFO& info) {
  if (info.value == nullptr || info.valueLength <= 0) return {};
  return std::string_view(info.value, VYDTrimmedLength(info.value, static_cast<std::size_t>(info.valueLength)));
}

bool SameCondition(const FLT1_FILTERINFO& a, const FLT1_FILTERINFO& b) {
  if (a.attributeName == nullptr || b.attributeName == nullptr) return false;
  if (std::strcmp(a.attributeName, b.attributeName) != 0) return false;
  if (a.compareCode != b.compareCode || a.functionCode != b.functionCode) return false;
  return UnpaddedValue(a) == UnpaddedValue(b);
}

}  // namespace

bool FilterGroups::HeldByEveryRowGroup(const FLT1_FILTERINFO* info) const {
  return info != nullptr && EveryRowGroupHolds([info](const FLT1_FILTERINFO& f) { return SameCondition(f, *info); });
}

bool FilterGroups::EveryRowGroupHolds(const std::function<bool(const FLT1_FILTERINFO& info)>& test) const {
  // Without this test the loop would find no failing group and answer true for a request that has
  // no column condition.
  if (rowGroups_ == 0) return false;
  std::size_t i = 0;
  while (i < seen_.size()) {
    const int group = seen_[i].group;
    bool rows = false;  // the group can pass rows
    bool holds = false;
    // The inner loop moves the shared index over one group's run; this works because seen_ holds
    // the groups in ascending order.
    for (; i < seen_.size() && seen_[i].group == group; ++i) {
      rows = rows || seen_[i].column;
      holds = holds || (seen_[i].column && test(*seen_[i].info));
    }
    // A group holding only request parameters cannot pass rows, so it is skipped rather than
    // counted as failing.
    if (rows && !holds) return false;
  }
  return true;
}

bool FilterGroups::MayNarrow(const FLT1_FILTERINFO* info) const {
  for (const Seen& s : seen_)
    if (s.info == info) return !s.column || rowGroups_ <= 1;
  return false;
}

SingleNamePrefilter::SingleNamePrefilter(const FilterGroups& groups, const char* attribute, char* field,
                                         std::size_t fieldSize)
    : groups_(groups), attribute_(attribute), field_(field), fieldSize_(fieldSize) {
  field_[0] = '\0';
}

bool FilterGroups::BindsEveryRow(const FLT1_FILTERINFO* info) const {
  // In "Q=A AND X=1 OR Q=A AND X=2" there are two row groups, so MayNarrow refuses Q=A, but both
  // groups hold it and it still binds.
  return IsPrefilterEqual(info) && (MayNarrow(info) || HeldByEveryRowGroup(info));
}

bool EqualityNarrowing::Note(const FilterGroups& groups, const FLT1_FILTERINFO* info) {
  // Counting comes before the test, so Count includes conditions that do not bind.
  ++count_;
  if (!groups.BindsEveryRow(info)) return false;
  if (bound_ == nullptr)
    bound_ = info;
  else if (UnpaddedValue(*bound_) != UnpaddedValue(*info))
    conflict_ = true;
  return true;
}

bool SingleNamePrefilter::Take(const FLT1_FILTERINFO* info) {
  if (!IsFilterOn(info, attribute_)) return false;
  // A later binding condition overwrites the field, so its content is not settled until Finish has
  // checked for a conflict.
  if (narrowing_.Note(groups_, info)) CopyFilterValue(field_, fieldSize_, info);
  return true;
}

int SingleNamePrefilter::Finish() {
  if (!narrowing_.Usable()) field_[0] = '\0';
  return narrowing_.Count();
}

int TakeSingleNamePrefilter(wygoz& request, const char* attribute, char* field, std::size_t fieldSize) {
  // The groups are built by a complete walk before the second one begins, which relies on
  // GetFilterInfo starting over after it has reported the end.
  const FilterGroups groups(request);
  SingleNamePrefilter prefilter(groups, attribute, field, fieldSize);
  FLT1_FILTERINFO* info = nullptr;
  while (request.GetFilterInfo(&info) == 0) prefilter.Take(info);
  return prefilter.Finish();
}

bool FilterInteger(const FLT1_FILTERINFO* info, std::int32_t* out) {
  if (info->value == nullptr || info->valueLength < static_cast<int>(sizeof(std::int32_t))) return false;
  // Copying bytes avoids an unaligned read; bytes beyond the fourth are ignored.
  std::memcpy(out, info->value, sizeof(std::int32_t));
  return true;
}

bool TakeEqualInteger(const FLT1_FILTERINFO* info, const FilterGroups* groups, std::int32_t* out) {
  if (info == nullptr || !IsPrefilterEqual(info)) return false;
  if (groups != nullptr && !groups->BindsEveryRow(info)) return false;
  return FilterInteger(info, out);
}

// The text points into the condition's own value and may lack a terminator, so callers must go by
// length. A 5-character prefix on a 12-byte value leaves 7, and an exact match leaves 0.
bool ParmaText(const FLT1_FILTERINFO* info, const char* prefix, const char** text, int* length) {
  if (!IsFilterOn(info, "PARMA") || info->value == nullptr) return false;
  const int n = static_cast<int>(std::strlen(prefix));
  if (info->valueLength < n || std::memcmp(info->value, prefix, static_cast<std::size_t>(n)) != 0) return false;
  *text = info->value + n;
  *length = info->valueLength - n;
  return true;
}
