#include "config/ParseSupport.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "config/ConfigLog.h"
#include "foundation/TextHelpers.h"

bool StatementTokens::next(const char* delimiters, std::string& out) {
  while (pos_ < text_.size() && std::strchr(delimiters, text_[pos_]) != nullptr)
    ++pos_;
  if (pos_ >= text_.size()) return false;
  std::size_t end = pos_;
  while (end < text_.size() && std::strchr(delimiters, text_[end]) == nullptr)
    ++end;
  out.assign(text_, pos_, end - pos_);
  pos_ = end < text_.size() ? end + 1 : end;
  return true;
}

void skipStatementWords(StatementTokens& tokens, bool alsoParen) {
  std::string word;
  const char* delimiters = alsoParen ? " (" : " ";
  tokens.next(delimiters, word);
  tokens.next(delimiters, word);
}

bool keywordIs(const std::string& keyword, const char* name) {
  return VYDstricmp(keyword.c_str(), name) == 0;
}

bool valueIs(const std::string& value, const char* name) {
  return !value.empty() && VYDstricmp(value.c_str(), name) == 0;
}

bool yesNo(const std::string& value, int& field) {
  if (valueIs(value, "YES")) {
    field = 1;
  } else if (valueIs(value, "NO")) {
    field = 0;
  } else {
    return false;
  }
  return true;
}

namespace {

// The whole value as a number, held just past the int range on its own
// side when it is beyond it, so that such a value still reads as out of
// range whatever the bounds.
constexpr long long kPastInt = static_cast<long long>(INT_MAX) + 2;

bool wholeNumber(const std::string& value, long long& out) {
  const std::size_t sign = !value.empty() && (value[0] == '+' || value[0] == '-') ? 1 : 0;
  if (value.size() == sign || value.find_first_not_of("0123456789", sign) != std::string::npos) return false;
  long long n = 0;
  for (std::size_t i = sign; i < value.size(); ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > kPastInt) n = kPastInt;
  }
  out = value[0] == '-' ? -n : n;
  return true;
}

}  // namespace

bool wholeInt(const std::string& value, int& out) {
  long long n = 0;
  if (!wholeNumber(value, n)) return false;
  out = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
  return true;
}

bool exactInt(const std::string& value, int& out) {
  long long n = 0;
  if (!wholeNumber(value, n) || n > INT_MAX || n < INT_MIN) return false;
  out = static_cast<int>(n);
  return true;
}

int numberSetting(const std::string& value, const NumberSetting& range, int current, int message,
                  bool mayBeCut) {
  long long n = current;
  const bool number = !mayBeCut && wholeNumber(value, n);
  if (number && n >= range.low && n <= range.high) return static_cast<int>(n);
  // A value read only in part ("0x3C" as 0), or one past what the setting
  // can hold, would run the agent with a setting nobody meant: say what is
  // used instead.
  const int used = !number ? current : n < range.low ? range.low : range.high;
  char reason[160];
  if (mayBeCut)
    std::snprintf(reason, sizeof reason, "for %s. The value must end with ')'; %d is used", range.name, used);
  else
    std::snprintf(reason, sizeof reason, "for %s. Specify a whole number from %d to %d; %d is used",
                  range.name, range.low, range.high, used);
  ConfigLogMessage(message, value.c_str(), reason);
  return used;
}

void copyField(char* field, std::size_t size, const std::string& value) {
  if (size == 0) return;
  std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

std::string keywordPart(const std::string& word) {
  std::size_t paren = word.find('(');
  return paren == std::string::npos ? std::string() : word.substr(0, paren);
}

namespace {

// Whether the value of `word` has no ")", and the word after it in
// `tokens` (empty when `word` is the last).
bool unclosedValue(const std::string& word, StatementTokens& tokens, bool& last, std::string& next) {
  const std::size_t open = word.rfind('(');
  if (open != std::string::npos && word.find(')', open) != std::string::npos) return false;
  const std::size_t at = tokens.position();
  last = !tokens.next(" ", next);
  tokens.restore(at);
  return true;
}

}  // namespace

bool optionCutAtLineEnd(const std::string& word, StatementTokens& tokens) {
  bool last = false;
  std::string next;
  return unclosedValue(word, tokens, last, next) && last;
}

bool optionMayBeCut(const std::string& word, StatementTokens& tokens) {
  bool last = false;
  std::string next;
  if (!unclosedValue(word, tokens, last, next)) return false;
  // A next word without "(" is no option but the rest of this value, split
  // at a blank the value held: "LIST(/opt/my files/extra.cfg)" read as
  // "/opt/my" would name another file, "NAME(QM 1)" another manager.
  return last || next.find('(') == std::string::npos;
}
