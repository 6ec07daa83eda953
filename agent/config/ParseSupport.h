// Helpers shared by the statement parsers (internal to the config library).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Splits a statement the way the C library's strtok does, without changing
// it: leading delimiters are skipped, a token ends at the next delimiter and
// that delimiter is consumed. The delimiter set may change between calls,
// and the position can be saved and restored.
class StatementTokens {
 public:
  explicit StatementTokens(const char* text) : text_(text ? text : "") {}
  // Next token into `out`; false when none is left.
  bool next(const char* delimiters, std::string& out);
  std::size_t position() const { return pos_; }
  void restore(std::size_t position) { pos_ = position; }

 private:
  std::string text_;     // copy of the statement
  std::size_t pos_ = 0;  // where the next scan starts
};

// Skips the statement and its name ("SET QUEUE"); `alsoParen` makes "(" a
// separator there too.
void skipStatementWords(StatementTokens& tokens, bool alsoParen);

// Keyword test by the agent's rule (prefix equality, case ignored).
bool keywordIs(const std::string& keyword, const char* name);
// Fixed-value test: as keywordIs, but an empty value never matches.
bool valueIs(const std::string& value, const char* name);

// YES into `field` as 1, NO as 0; false, and `field` unchanged, when the
// value is neither.
bool yesNo(const std::string& value, int& field);
// Reads `value` as a decimal integer (optional sign), clamped to the int
// range. The whole value must be the number: false, and `out` unchanged, for
// anything else ("", "30s", "0x3C", "1e3").
bool wholeInt(const std::string& value, int& out);
// As wholeInt, but false as well for a number beyond the int range.
bool exactInt(const std::string& value, int& out);

// What a numeric setting may hold. `name` is the keyword the messages name.
struct NumberSetting {
  const char* name;
  int low;
  int high;
};

// Reads the value of a numeric setting. A whole number from `range.low` to
// `range.high` is taken as it is. Anything else is reported with message
// `message` (the value, then a reason naming the setting, its range and the
// number used instead), and replaced: a number out of range (also one past
// 64 bits) by the nearer bound, a value that is not a whole number by
// `current`, the value the setting holds so far. So is a value that
// `mayBeCut` (optionMayBeCut below): "SAMPINT(300" cut after "30" would
// read as another number.
int numberSetting(const std::string& value, const NumberSetting& range, int current, int message,
                  bool mayBeCut);

// Copies `value` into a field of `size` bytes, cut to size - 1 characters.
void copyField(char* field, std::size_t size, const std::string& value);

// Where statement echoes and the parser's own printed lines go.
FILE* parseOutput();

// Keyword part of an option word (text before its first "("), for the
// " %s is not specified" line.
std::string keywordPart(const std::string& word);

// True when the value of `word`, just taken from `tokens`, has no ")" and
// the word is the statement's last, or the next word is no option (holds no
// "("). The reader takes a line 79 characters at a time and ends the
// statement there, so such a value may have been cut where the line was;
// and a value with a blank in it reaches the handler as several words, the
// first of them ending the value early. Either way a user list cut after an
// asterisk, or a name or path cut short, names somebody or something else.
// Options that grant rights or name things must not take it as written.
bool optionMayBeCut(const std::string& word, StatementTokens& tokens);
// The first case alone: the value has no ")" and `word` is the statement's
// last. For a user list, whose names the reader splits at blanks and commas
// alike, only this cut can leave a name short.
bool optionCutAtLineEnd(const std::string& word, StatementTokens& tokens);
