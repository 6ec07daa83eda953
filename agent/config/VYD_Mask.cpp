#include "config/VYD_Mask.h"

#include <cctype>
#include <cstring>

namespace {

char lowerChar(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

char upperChar(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

VYD_Mask::VYD_Mask(const char* text, int caseMode)
    : caseMode_(caseMode), text_(text ? text : "") {}

VYD_Mask::VYD_Mask(const VYD_Mask& other)
    : PZMemoryManager(), caseMode_(other.caseMode_), text_(other.text_) {}

VYD_Mask& VYD_Mask::operator=(const VYD_Mask& other) {
  if (this != &other) {
    caseMode_ = other.caseMode_;
    setText(other.text_.c_str());
  }
  return *this;
}

void VYD_Mask::setText(const char* text) {
  text_ = text ? text : "";
  segments_.clear();
}

void VYD_Mask::buildMaskSegments() {
  segments_.clear();
  std::string literal;
  for (char c : text_) {
    if (c == '*' || c == '?') {
      if (!literal.empty()) {
        segments_.push_back(literal);
        literal.clear();
      }
      segments_.emplace_back(1, c);
    } else {
      literal.push_back(c);
    }
  }
  if (!literal.empty()) segments_.push_back(literal);
}

bool VYD_Mask::comparison_2(const char* name) {
  if (text_.empty()) return false;
  if (segments_.empty()) buildMaskSegments();
  if (name == nullptr) name = "";
  std::size_t length = std::strlen(name);
  // One byte per (segment, offset): 0 unknown, 1 known to fail.
  std::vector<unsigned char> memo((segments_.size() + 1) * (length + 1), 0);
  return match(name, length, 0, &memo, length);
}

bool VYD_Mask::matchesSegments(const char* name, std::size_t segment) {
  if (name == nullptr) name = "";
  std::size_t length = std::strlen(name);
  return match(name, length, segment, nullptr, length);
}

bool VYD_Mask::match(const char* name, std::size_t length, std::size_t i,
                     std::vector<unsigned char>* memo, std::size_t fullLength) {
  const std::size_t n = segments_.size();
  if (i >= n) return length == 0;
  const std::size_t offset = fullLength - length;
  unsigned char* known =
      memo ? &(*memo)[i * (fullLength + 1) + offset] : nullptr;
  if (known && *known) return false;

  bool result = false;
  const std::string& seg = segments_[i];
  const bool last = (i + 1 == n);
  if (seg == "*") {
    if (last) return true;
    // Try the rest from every position up to the one before the last
    // character; an empty name is tried once.
    std::size_t tries = length == 0 ? 1 : length;
    for (std::size_t pos = 0; pos < tries && !result; ++pos)
      result = match(name + pos, length - pos, i + 1, memo, fullLength);
  } else if (seg == "?") {
    if (length == 0)
      result = false;
    else if (last)
      result = (length == 1);
    else
      result = match(name + 1, length - 1, i + 1, memo, fullLength);
  } else {
    const std::size_t l = seg.size();
    if (length < l || (last && length != l)) {
      result = false;
    } else {
      bool same = true;
      for (std::size_t k = 0; k < l && same; ++k) {
        same = caseMode_ == kIgnoreCase ? lowerChar(name[k]) == lowerChar(seg[k])
                                        : name[k] == seg[k];
      }
      if (!same)
        result = false;
      else if (last)
        result = true;
      else
        result = match(name + l, length - l, i + 1, memo, fullLength);
    }
  }
  if (!result && known) *known = 1;
  return result;
}

int VYD_QNameMaskCheck(const char* mask, const char* queueName) {
  if (mask == nullptr) mask = "";
  if (queueName == nullptr) queueName = "";
  std::size_t i = 0;
  for (; mask[i] != '\0'; ++i) {
    if (mask[i] == '*') return 1;
    // The name's terminator never equals a mask character, so a shorter
    // name fails here.
    if (upperChar(mask[i]) != upperChar(queueName[i])) return 0;
  }
  return queueName[i] == '\0' ? 1 : 0;
}
