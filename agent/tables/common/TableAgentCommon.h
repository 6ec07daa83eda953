// What the hand-written table agents share: reading the request once in
// TakeSampleConstructor (pre-filters, PARMA first-n/last-n, time bounds, the
// requesting user, the historical-collection test, the allocation default)
// and filling and handing over rows in TakeSample (row set-up, first-n and
// last-n through a CircularBuffer).
//
// Typical constructor:
//
//   origin_ = VYD_FindOriginNode(DestinationNode());
//   firstN_ = lastN_ = 0;
//   const FilterGroups groups(*this);
//   SingleNamePrefilter name(groups, "QNAME", qname_, sizeof qname_);
//   FLT1_FILTERINFO* f;
//   while (GetFilterInfo(&f) == 0) {
//     if (name.Take(f)) continue;
//     ReadParma(f, _get_sampletype(), &firstN_, &lastN_);
//   }
//   name.Finish();
//   if (_get_sampletype() == 3 && !firstN_ && !lastN_) ApplyAllocationDefault(*this, n);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tables/common/CircularBuffer.h"
#include "vog/wygoz.h"

// True when the condition is on `column` (exact, case-sensitive).
bool IsFilterOn(const FLT1_FILTERINFO* info, const char* column);

// Copies a condition's text value into a fixed field of fieldSize bytes
// (characters and terminator) with GOZ_CopyUnpad: at most maxChars
// characters (all that fit when negative), never more than the field holds,
// whatever length the condition states.
void CopyFilterValue(char* field, std::size_t fieldSize, const FLT1_FILTERINFO* info,
                     int maxChars = -1);

// True when `length` bytes of a requester's text, read as GOZ_CopyUnpad
// copies them (to a zero byte, without trailing blanks), hold at most
// `maxChars` characters and nothing but padding follows a zero byte. A
// longer name or command cut to fit would name another object or be another
// command, so it is refused rather than cut.
bool FitsUnpadded(const char* text, int length, std::size_t maxChars);

// A condition that may choose what is inquired: a plain "equal" (compare
// code 1, no function code 6 or 7). Anything else leaves the choice to the
// framework's filter.
bool IsPrefilterEqual(const FLT1_FILTERINFO* info);

// The OR groups of a request's conditions, as the framework's filter forms
// them: a condition with the OR connector opens a new group, and a row passes
// when every condition of one group holds. Only a group that holds a
// condition on a column of the table can pass a row.
//
// A condition may narrow what an agent inquires only when every row the
// request can accept must satisfy it: when it is no column (a request
// parameter such as PARMA, which the framework never filters on), or when
// its group is the only one that can pass rows. Otherwise the agent inquires
// everything and leaves the selection to the framework's filter, or a
// condition in one group would drop the rows another group asks for.
//
// Build it in TakeSampleConstructor before or after (never inside) the
// agent's own walk: it walks the conditions itself with GetFilterInfo.
class FilterGroups {
 public:
  explicit FilterGroups(wygoz& request);
  // Whether the condition (as GetFilterInfo handed it out) may narrow the
  // inquiry. A condition the walk did not see never may.
  bool MayNarrow(const FLT1_FILTERINFO* info) const;
  // Whether every group that can pass rows holds a condition for which
  // `test` is true (false when no group can pass rows). A choice that only
  // rows meeting such a condition can survive is then implied by the
  // request, however many groups it has.
  bool EveryRowGroupHolds(const std::function<bool(const FLT1_FILTERINFO& info)>& test) const;
  // Whether every group that can pass rows holds the same condition as
  // `info` (attribute, compare and function code, value). Such a condition
  // binds every row the request can accept, though it stands in several
  // groups, so a value it names may still choose what is asked for.
  bool HeldByEveryRowGroup(const FLT1_FILTERINFO* info) const;
  // A plain "equal" (IsPrefilterEqual) that every row the request can accept
  // meets: alone among the row groups (MayNarrow) or held alike by each
  // (HeldByEveryRowGroup). Its value may choose what is asked for, or be
  // echoed in every row.
  bool BindsEveryRow(const FLT1_FILTERINFO* info) const;

 private:
  struct Seen {
    const FLT1_FILTERINFO* info;
    bool column;  // names a column of the table, so the framework filters on it
    int group;    // the OR group, counted from 0
  };
  std::vector<Seen> seen_;
  int rowGroups_ = 0;  // groups holding a condition on a column
};

// Whether the conditions on one attribute may choose the value an agent asks
// for. Note each condition on the attribute; Note returns true for a
// condition that binds every row the request can accept to one value: a
// plain "equal" (IsPrefilterEqual) that may narrow (FilterGroups::MayNarrow),
// or one that every group able to pass rows holds alike
// (FilterGroups::HeldByEveryRowGroup). The agent copies the value of such a
// condition. After the walk, Usable tells whether one was seen, and no
// other binding one with another value (a request that names two values
// for every row names none); other conditions on the attribute are the
// framework filter's to apply. Otherwise the agent asks for every value and
// leaves the selection to the framework's filter.
class EqualityNarrowing {
 public:
  bool Note(const FilterGroups& groups, const FLT1_FILTERINFO* info);
  bool Usable() const { return bound_ != nullptr && !conflict_; }
  int Count() const { return count_; }

 private:
  int count_ = 0;
  const FLT1_FILTERINFO* bound_ = nullptr;  // the first binding condition
  bool conflict_ = false;
};

// The name pre-filter of the agents that narrow an inquiry by a name. A
// condition narrows the fetch only when IsPrefilterEqual holds; any other
// condition on the name means the fetch must take every
// object and leave the selection to the framework's filter, or a condition
// such as "QNAME NE X" would fetch X alone and answer nothing.
//
// A name pre-filter kept in an agent's own field (fieldSize bytes). The
// constructor empties the field; Take each condition of the request, then
// Finish: the field keeps the value of a plain "equal" condition on the
// attribute that binds every row (EqualityNarrowing; exact, case-sensitive,
// trailing blanks removed), and is empty otherwise (no condition, only
// other comparisons, or equalities in some of several OR groups).
class SingleNamePrefilter {
 public:
  // `groups` must outlive the pre-filter.
  SingleNamePrefilter(const FilterGroups& groups, const char* attribute, char* field, std::size_t fieldSize);
  // Whether the condition was on the attribute.
  bool Take(const FLT1_FILTERINFO* info);
  // Returns how many conditions were on the attribute.
  int Finish();

 private:
  const FilterGroups& groups_;
  const char* attribute_;
  char* field_;
  std::size_t fieldSize_;
  EqualityNarrowing narrowing_;
};

// The whole pre-filter of an agent that narrows its fetch by one name: walks
// every condition of the request and keeps in field what a
// SingleNamePrefilter on `attribute` keeps. Returns how many conditions were
// on the attribute.
int TakeSingleNamePrefilter(wygoz& request, const char* attribute, char* field, std::size_t fieldSize);

// The 32-bit integer the value holds; false (and *out untouched) when the
// value is shorter than four bytes.
bool FilterInteger(const FLT1_FILTERINFO* info, std::int32_t* out);

// A request value that rows echo in their own column (a row limit, a
// grouping, a request type): taken only from a plain "equal" that binds every
// row (FilterGroups::BindsEveryRow; with null `groups`, where the caller keeps
// one set of values per OR group, any plain "equal"), with a value of four
// bytes. Returns whether *out
// was set; any other condition leaves it as it was, since "MAXROW NE 5"
// taking 5 would echo 5 into every row for the framework's filter to drop.
bool TakeEqualInteger(const FLT1_FILTERINFO* info, const FilterGroups* groups, std::int32_t* out);

// When the condition is a PARMA condition whose value begins with `prefix`:
// the text after the prefix and its length (never negative). Else false.
bool ParmaText(const FLT1_FILTERINFO* info, const char* prefix, const char** text, int* length);

// A PARMA condition of a request of sample type 3: copies at most 63
// characters of its value and hands them to the requests layer's
// SetFirstnLastn. Returns
// whether the condition was a PARMA condition (whatever the sample type).
bool ReadParma(const FLT1_FILTERINFO* info, int sampleType, int* firstN, int* lastN);

// True when the situation name marks the framework's historical collection:
// its first 9 characters are "UADVISOR_".
bool IsHistoricalCollection(const char* situationName);

// For a request that will hold `count` objects: above 6 the allocation
// default becomes count, at most 500, with the trace line
// "Set allocation default: %d\n".
void ApplyAllocationDefault(wygoz& object, int count);

// Time bounds of a timestamp attribute, 16-character framework timestamps.
struct TimeBounds {
  char lower[17] = {0};
  char upper[17] = {0};
  int count = 0;  // conditions seen on the attribute
  bool haveLower = false;
  bool haveUpper = false;

  void Clear();
  bool narrowing = true;  // every condition on the attribute may narrow

  // A condition on `attribute`: compare code 3 (and 6 when alsoStrict) gives
  // the lower bound, 4 (and 5 when alsoStrict) the upper one. Returns whether
  // the condition was on the attribute.
  bool Take(const FLT1_FILTERINFO* info, const char* attribute, bool alsoStrict, const FilterGroups& groups);
  // After the walk: more than two conditions, or one that may not narrow,
  // clear both bounds; a missing lower bound becomes sixteen '0', a missing
  // upper bound the current time.
  void Finish();
  // The upper end a reader of kept rows applies, terminated: the request's
  // own upper bound, or no end at all when it gave none. The current time is
  // no end: rows stamped later than it (the clock was set back, or they were
  // written after the request opened) are still the request's, since the
  // framework's filter keeps them.
  void ReadingUpper(char out[17]) const;
};

// The requesting user ("JYXUID", or "USERID"): the first 16 bytes exactly
// as received, and the received length.
struct RequestingUser {
  char bytes[16];
  int length = 0;
  // The value went on with more than padding (blanks, zero bytes) past the
  // 16 bytes kept or past a zero byte: the id it names is not the one the
  // kept text spells.
  bool unusable = false;
  // A condition on the attribute was taken; and a later one named another
  // user than an earlier one did.
  bool taken = false;
  bool twoUsers = false;

  RequestingUser() { Clear(); }
  void Clear();  // 16 blanks, length 0
  // Takes one condition on `attribute`: its value replaces the kept id
  // whole. A request whose conditions name two different users names none
  // (unusable): which of them asks is a guess, and a condition added to the
  // request must not change whose rights are used.
  bool Take(const FLT1_FILTERINFO* info, const char* attribute);
  // The user id as text in out (17 bytes): the stored bytes, unscrambled
  // with EGG1_UnScramble over min(length, 16) bytes when length is not 0,
  // leading blanks moved out of that range; always terminated after 16.
  // An unusable id ends in a control character there, so that no gate
  // takes its text for a user (it may spell another one).
  void ToText(char out[17]) const;
  // ToText without its trailing blanks, as the command and browse requests
  // take the user.
  void ToUnpaddedText(char out[17]) const;
};

// Row set-up: blanks over a text column, sixteen '0' over a timestamp.
void BlankColumn(char* column, std::size_t width);
void ZeroTimestamp(char* column);
// Whether the fixed-width field begins with the whole prefix text.
bool FieldBeginsWith(const char* field, std::size_t width, const char* prefix);
// Copies min(strlen(text), width) characters over the start of the column;
// the rest keeps what it held (blanks after BlankColumn). Null copies nothing.
void CopyTextColumn(char* column, std::size_t width, const char* text);
// The origin columns (origin node, queue-manager name, host name) sit at
// different offsets from table to table: each generated row record that has
// all three carries its own SetOriginColumns.

// Status of the row that ends an answer cut at its bound (the most rows or
// bytes one sample answers) while more was there to show.
inline constexpr std::int32_t kVYD_AnswerCut = 9013;
// The most bytes of rows one sample answers where the rows would grow with
// what the queue manager holds (messages, their fields, groups of them),
// the row that tells of the cut included.
inline constexpr std::size_t kVYD_AnswerBytes = 16u * 1024 * 1024;

// First-n / last-n answers. Make the ring with FirstnLastnBuffer (null and
// Log message 3 "Circular Buffer" when it cannot be made), Offer each row
// (kept when the request's filter accepts it; returns true while more rows
// are wanted), then Drain after releasing any lock, and delete the ring.
CircularBuffer* FirstnLastnBuffer(int firstN, int lastN, unsigned rowSize);
// *kept (when given) tells whether the filter accepted the row.
bool OfferRow(wygoz& object, CircularBuffer& ring, char* row, int firstN, bool* kept = nullptr);
// Inserts the kept rows, oldest first, until one fails; returns that status.
unsigned DrainRows(wygoz& object, CircularBuffer& ring);
