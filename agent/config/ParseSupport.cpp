#include "config/ParseSupport.h"

#include <cctype>
#include <climits>
#include <cstring>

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

bool leadingInt(const std::string& value, int& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  if (i >= value.size() || !std::isdigit(static_cast<unsigned char>(value[i])))
    return false;
  long long n = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  out = static_cast<int>(n);
  return true;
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

bool optionMayBeCut(const std::string& word, StatementTokens& tokens) {
  const std::size_t open = word.rfind('(');
  if (open != std::string::npos && word.find(')', open) != std::string::npos) return false;
  const std::size_t at = tokens.position();
  std::string next;
  const bool last = !tokens.next(" ", next);
  tokens.restore(at);
  return last;
}
