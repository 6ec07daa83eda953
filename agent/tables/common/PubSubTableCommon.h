// What the publish/subscribe table agents share: reading the request's
// filters once (text fields bounded by their capacity, the prefix form of a
// name, 32-bit integer values, the "FILTERSTR:" filter text of PARMA), the
// row limit of a sample (from MAXROW or MAXNODE, or the MAX line of the
// filter text), the topic string behind a topic id, and the sample timer.
//
// Filter values are outside input: every copy is bounded by the field it
// goes to, whatever length the predicate states, and an integer is read only
// from a value of at least four bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "tables/common/TableAgentCommon.h"
#include "vog/wygoz.h"

// Characters of the filter text a situation passes in PARMA.
inline constexpr std::size_t kPubSubFilterTextCapacity = 2048;
// Characters of a topic string asked for (topic id look-ups, topic details).
inline constexpr std::size_t kPubSubTopicCapacity = 10240;
// A row limit of -1: every row.
inline constexpr std::int32_t kNoRowLimit = -1;

// Compare code 1 (equal) with a value of at least one byte.
bool IsEqualWithValue(const FLT1_FILTERINFO* info);
// The framework's function codes 6 and 7, which make a name a prefix.
bool IsPrefixFunction(const FLT1_FILTERINFO* info);

// The value of a condition on a name shown in a UTF-8 column `width` bytes
// wide, as an inquiry that takes generic names ("*" at the end) asks for it,
// into `field` (fieldSize bytes, terminated). The column shows a longer name
// cut between characters, up to three bytes short of its width, and the
// framework's filter compares a longer value cut the same way: a value that
// does not fit, or fills the column so far that it may be such a cut,
// matches every name whose row shows that cut, not only the one name its
// bytes spell (cut to the field, it would name another subscription, or
// none). It is asked as the generic name of its first whole characters that
// leave room for the "*"; any other value as itself, as CopyFilterValue
// copies it.
void Utf8NameToAsk(char* field, std::size_t fieldSize, const FLT1_FILTERINFO* info, std::size_t width);

// A text filter field of `Capacity` characters and its occurrence count.
template <std::size_t Capacity>
struct PubSubTextFilter {
  char value[Capacity + 1] = {0};
  int count = 0;          // occurrences counted by the table's rule
  bool narrowing = true;  // no counted predicate was one that may not narrow
  // Not 0: the value is a name that a UTF-8 column of this width shows and
  // the inquiry takes generically; Copy goes through Utf8NameToAsk.
  std::size_t utf8NameWidth = 0;
  // The value is taken whole or not at all (a topic string: cut, it names
  // another topic); one longer than the field is refused.
  bool wholeOnly = false;
  bool refused = false;

  bool IsSet() const { return value[0] != '\0'; }
  // The value that narrows the inquiry was longer than the field: it names
  // nothing that can be asked for, and the sample answers no rows.
  bool Refused() const { return refused; }
  void Clear() {
    value[0] = '\0';
    count = 0;
    narrowing = true;
    refused = false;
  }
  // The value, at most Capacity characters, trailing blanks dropped (a
  // name of a UTF-8 column as Utf8NameToAsk gives it, see utf8NameWidth);
  // for a wholeOnly field a longer one leaves it empty and refused.
  void Copy(const FLT1_FILTERINFO* info) {
    refused = wholeOnly && info != nullptr && !FitsUnpadded(info->value, info->valueLength, Capacity);
    if (refused)
      value[0] = '\0';
    else
      ValueOf(info, value);
  }
  // The value, at most Capacity - 1 characters, followed by "*".
  void CopyPrefix(const FLT1_FILTERINFO* info) { PrefixOf(info, value); }
  // Each Take below also notes a predicate that may not narrow the inquiry
  // (see FilterGroups); Finish then clears the value. Null groups: the
  // column is a key of the table, read whatever group it stands in.
  //
  // The predicate of an equal-only column: counted and copied when it is an
  // equal with a value, passed over otherwise.
  void TakeEqual(const FLT1_FILTERINFO* info, const FilterGroups* groups) {
    if (!IsEqualWithValue(info)) return;
    if (!Count(info, groups)) return;
    Note(info, groups);
    Copy(info);
  }
  // The predicate of a column that must name one value: counted whatever its
  // form, copied only when it is an equal with a value and no prefix.
  void TakeExact(const FLT1_FILTERINFO* info, const FilterGroups* groups) {
    if (!Count(info, groups)) return;
    Note(info, groups);
    if (!IsPrefixFunction(info) && IsEqualWithValue(info)) Copy(info);
  }
  // The predicate of a name column: counted whatever its form; a prefix
  // function copies the prefix form, an equal with a value the name.
  void TakeName(const FLT1_FILTERINFO* info, const FilterGroups* groups) {
    if (!Count(info, groups, IsPrefixFunction(info))) return;
    Note(info, groups);
    if (IsPrefixFunction(info))
      CopyPrefix(info);
    else if (IsEqualWithValue(info))
      Copy(info);
  }
  // A column named more than once, or in a predicate that may not narrow,
  // does not narrow the inquiry.
  void Finish() {
    if (count > 1 || !narrowing) {
      value[0] = '\0';
      refused = false;
    }
  }
  // A predicate every row group holds alike binds every row, however many
  // groups repeat it: its value, once taken (in its prefix form for a
  // prefix), is not counted again, and it may narrow.
  bool Count(const FLT1_FILTERINFO* info, const FilterGroups* groups, bool prefixForm = false) {
    if (IsSet() && groups != nullptr && groups->HeldByEveryRowGroup(info)) {
      char again[Capacity + 1];
      if (prefixForm)
        PrefixOf(info, again);
      else
        ValueOf(info, again);
      if (std::strcmp(again, value) == 0) return false;
    }
    ++count;
    return true;
  }
  void Note(const FLT1_FILTERINFO* info, const FilterGroups* groups) {
    if (groups != nullptr && !groups->MayNarrow(info) && !groups->HeldByEveryRowGroup(info)) narrowing = false;
  }
  // Replaces the value by a default the sample chose ("*", "+", ...).
  void Set(const char* text);

 private:
  static void AppendStar(char* field, std::size_t size);
  // What CopyPrefix stores for the condition.
  void PrefixOf(const FLT1_FILTERINFO* info, char (&out)[Capacity + 1]) const {
    CopyFilterValue(out, sizeof out, info, static_cast<int>(Capacity) - 1);
    AppendStar(out, sizeof out);
  }
  // What Copy stores for the condition.
  void ValueOf(const FLT1_FILTERINFO* info, char (&out)[Capacity + 1]) const {
    if (utf8NameWidth != 0)
      Utf8NameToAsk(out, sizeof out, info, utf8NameWidth);
    else
      CopyFilterValue(out, sizeof out, info);
  }
};

// Whether a condition's value (terminated, without trailing blanks) may be
// what a UTF-8 column `width` bytes wide shows of a longer text's end: a
// column that keeps the last bytes of a long topic string starts at a whole
// character, up to three bytes short of its width. The inquiry cannot ask
// for such an end; only the rows show whether they end so.
bool MayBeColumnTail(const char* value, std::size_t width);

// A topic-string filter: as long as any topic an inquiry asks for, never cut
// into another topic (see wholeOnly).
struct TopicStringFilter : PubSubTextFilter<kPubSubTopicCapacity> {
  TopicStringFilter() { wholeOnly = true; }
  // TakeExact, noting a condition that names a topic.
  void TakeTopic(const FLT1_FILTERINFO* info, const FilterGroups* groups) {
    if (IsEqualWithValue(info) && !IsPrefixFunction(info)) named = true;
    TakeExact(info, groups);
  }
  // Conditions named topics but none narrows the inquiry (topics in two
  // alternatives, say): asked for the first level of the tree by default,
  // the topics they name below it would be lost; every topic must be asked.
  bool NamesTopicsItCannotAsk() const { return named && !IsSet() && !Refused(); }
  // The topics an inquiry asks for when no condition narrows it to one: the
  // first level of the tree ("+"), or every topic ("#") when conditions
  // named topics it cannot ask for or the caller needs every one.
  const char* TreeToAsk(bool everyTopic = false) const {
    return everyTopic || NamesTopicsItCannotAsk() ? "#" : "+";
  }

 private:
  bool named = false;
};

// The filter text of PARMA: a value beginning with "FILTERSTR:".
struct PubSubFilterText {
  char value[kPubSubFilterTextCapacity + 1] = {0};
  int count = 0;
  // The text was longer than the capacity: cut, its comparison or its MAX
  // line would select other rows than the situation asks for, so it
  // selects none (and value stays empty).
  bool refused = false;

  bool IsSet() const { return value[0] != '\0'; }
  // Whether the sample must answer no rows for this filter text.
  bool Refused() const { return refused; }
  // When the predicate is a PARMA "FILTERSTR:" value: counts it and copies
  // what follows the ten characters (up to a NUL, trailing blanks dropped);
  // a text that does not fit in the capacity is refused instead. Returns
  // whether it was one.
  bool Take(const FLT1_FILTERINFO* info);
  // A filter text named more than once does not narrow the inquiry, refused
  // or not.
  void Finish() {
    if (count > 1) {
      value[0] = '\0';
      refused = false;
    }
  }
};

// When the filter text is one (it begins with a line feed), its MAX line
// becomes the limit and the answer is true. A text without a usable MAX
// line sets no limit (-1): a filter that names none still shows its rows.
bool LimitFromFilterText(const char* filterText, std::int32_t* limit);

// A limit lets a sample ask when it is -1 or above 0.
inline bool LimitAllowsRows(std::int32_t limit) { return limit == kNoRowLimit || limit > 0; }

// Counts the rows of one sample against its limit. Every reply is offered,
// so that each request is read to its end; Take tells whether this one may
// become a row.
class RowLimit {
 public:
  explicit RowLimit(std::int32_t limit) : limit_(limit), remaining_(limit) {}
  bool Take() {
    if (limit_ == kNoRowLimit) return true;
    return remaining_-- > 0;
  }
  // Room for one more row.
  bool HasRoom() const { return limit_ == kNoRowLimit || remaining_ > 0; }

 private:
  std::int32_t limit_;
  std::int32_t remaining_;
};

// The topic string the process-wide topic-string collection keeps for the
// id (40 hexadecimal characters), into `buffer` of `size` bytes (at most
// size - 1 characters, terminated). False, with an empty buffer, when there
// is no collection or it does not hold the id.
bool TopicStringOfId(const char* id, char* buffer, std::size_t size);
// Whether the process-wide topic-string collection exists.
bool HaveTopicStrings();
// The topic string a request asks for: with a topic id (non-empty `id`), the
// string the collection keeps for it, else `topicString` (at most
// kPubSubTopicCapacity characters). None when the id names no known topic
// (no collection, or one that does not hold it), whatever else the request
// gives: an id the user named that cannot be resolved must not widen the
// answer to a topic string beside it, nor, asked as an empty string, to
// every topic.
std::optional<std::string> TopicToAsk(const char* id, const char* topicString);

// Blank-fills the column and copies the text over its start, at most the
// column's width. Null text leaves only blanks.
void PadColumn(char* column, std::size_t width, const char* text);
// Blank-fills a UTF-8 column and copies the UTF-8 text (terminated) over its
// start, as many whole characters as fit: the framework's filter compares a
// longer value cut the same way, never inside a character.
void PadUtf8Column(char* column, std::size_t width, const char* text);
// `text` (terminated) converted from `ccsid` to UTF-8 into the column,
// blank-padded like every text column, as many whole characters as fit; a
// text that cannot be converted leaves blanks.
void Utf8Column(char* column, std::size_t width, const char* text, int ccsid);
// The column's text without trailing blanks and NULs, into `out` of
// `outSize` bytes (at most outSize - 1 characters, terminated).
void ColumnText(const char* column, std::size_t width, char* out, std::size_t outSize);
// The first byte is neither blank nor NUL.
inline bool StartsWithText(const char* column) { return column[0] != ' ' && column[0] != '\0'; }

class DemandRequest;

// The rows of an inquiry a topic-string condition narrows, each one the row
// limit lets through handed to add(row). ask(topicString, replyLimit,
// &request) reads the next reply into `row` as the inquiries do (0 at the
// end); the column `key` names the object a row shows.
//
// The topic itself is asked first, so that its rows fit within the limit.
// When the value may also be what the column shows of a longer topic's end
// (see MayBeColumnTail), the inquiry cannot ask for those topics: every
// topic is asked next, without a reply limit, and only its rows that show
// the value, and that the first ask did not give already, count and pass.
template <typename Row, std::size_t KeyWidth, typename Ask, typename Add>
void SampleTopicRows(const TopicStringFilter& topic, std::int32_t limit, Row& row, char (Row::*key)[KeyWidth],
                     Ask ask, Add add) {
  RowLimit rows(limit);
  const bool mayBeTail = MayBeColumnTail(topic.value, sizeof row.utopicstr);
  std::set<std::string> given;
  DemandRequest* request = nullptr;
  while (ask(topic.value, limit, &request) != 0) {
    if (!rows.Take()) continue;
    if (mayBeTail) given.emplace(row.*key, KeyWidth);
    add(row);
  }
  if (!mayBeTail || !rows.HasRoom()) return;
  request = nullptr;
  while (ask("", kNoRowLimit, &request) != 0) {
    char shown[sizeof row.utopicstr + 1];
    ColumnText(row.utopicstr, sizeof row.utopicstr, shown, sizeof shown);
    if (std::strcmp(shown, topic.value) != 0) continue;
    if (given.count(std::string(row.*key, KeyWidth)) != 0) continue;
    if (!rows.Take()) continue;
    add(row);
  }
}

// Seconds since construction, for the sample-time trace.
class SampleTimer {
 public:
  SampleTimer() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

template <std::size_t Capacity>
void PubSubTextFilter<Capacity>::Set(const char* text) {
  std::size_t n = 0;
  while (text != nullptr && text[n] != '\0' && n < Capacity) {
    value[n] = text[n];
    ++n;
  }
  value[n] = '\0';
}

template <std::size_t Capacity>
void PubSubTextFilter<Capacity>::AppendStar(char* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  if (n + 1 < size) {
    field[n] = '*';
    field[n + 1] = '\0';
  }
}
