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
  return match(name, std::strlen(name), 0);
}

bool VYD_Mask::matchesSegments(const char* name, std::size_t segment) {
  if (name == nullptr) name = "";
  return match(name, std::strlen(name), segment);
}

bool VYD_Mask::sameText(const char* name, const std::string& literal) const {
  for (std::size_t k = 0; k < literal.size(); ++k) {
    const bool same = caseMode_ == kIgnoreCase ? lowerChar(name[k]) == lowerChar(literal[k])
                                               : name[k] == literal[k];
    if (!same) return false;
  }
  return true;
}

// One pass with a single point to return to: the latest "*" and the name
// position it was tried at. On a mismatch that "*" takes one more character
// and the segments after it start again. Earlier stars never need more:
// whatever the latest one can be followed by, it can absorb. The cost is at
// most the name's length times the mask's, with no recursion, whatever the
// number of stars.
bool VYD_Mask::match(const char* name, std::size_t length, std::size_t first) const {
  const std::size_t n = segments_.size();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t i = first;
  std::size_t pos = 0;
  std::size_t star = kNone;  // segment index of the latest "*"
  std::size_t starPos = 0;   // name position that "*" has taken up to
  for (;;) {
    if (i < n) {
      const std::string& seg = segments_[i];
      if (seg == "*") {
        star = i++;
        starPos = pos;
        continue;
      }
      const std::size_t need = seg == "?" ? 1 : seg.size();
      if (length - pos >= need && (seg == "?" || sameText(name + pos, seg))) {
        pos += need;
        ++i;
        continue;
      }
    } else if (pos == length) {
      return true;
    }
    if (star == kNone || starPos >= length) return false;
    pos = ++starPos;
    i = star + 1;
  }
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
