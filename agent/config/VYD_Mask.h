// Generic name masks: "*" stands for any run of characters (also none), "?"
// for exactly one character; everything else is literal. A mask is anchored
// at both ends, so AB matches only AB and AB* every name beginning with AB.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/PZMemoryManager.h"

class VYD_Mask : public PZMemoryManager {
 public:
  // Identity of the class in the framework's object factory.
  static constexpr int kClassId = 0x7FE0;
  static constexpr const char* kClassName = "VYD_Mask";

  // Case mode 1 compares ignoring case (every mask of the agent uses it);
  // any other value compares exactly.
  static constexpr int kIgnoreCase = 1;

  VYD_Mask() = default;
  VYD_Mask(const char* text, int caseMode);
  // The copy has the source's text and case mode and builds its own segments.
  VYD_Mask(const VYD_Mask& other);
  VYD_Mask& operator=(const VYD_Mask& other);
  virtual ~VYD_Mask() = default;

  // Replaces the mask text; the segments are rebuilt on the next match.
  void setText(const char* text);
  const std::string& text() const { return text_; }
  int caseMode() const { return caseMode_; }

  // True when `name` (a terminated text) matches the mask. An empty mask
  // matches nothing; a lone "*" matches every name, the empty one included.
  bool comparison_2(const char* name);

  // Splits the mask text into segments: each "*" and "?" alone, each run of
  // other characters as one literal segment.
  void buildMaskSegments();
  // True when `name` matches the segments from index `segment` on. Segments
  // must have been built.
  bool matchesSegments(const char* name, std::size_t segment);

  const std::vector<std::string>& segments() const { return segments_; }

 private:
  // True when name[0, length) matches the segments from index `first` on.
  bool match(const char* name, std::size_t length, std::size_t first) const;
  // True when the literal segment matches the name's next characters.
  bool sameText(const char* name, const std::string& literal) const;

  int caseMode_ = kIgnoreCase;         // 1 ignore case, else exact
  std::string text_;                   // mask as written
  std::vector<std::string> segments_;  // built from text_ on first use
};

// Queue-name test of the queue-access rules: characters compare upper-cased
// position by position; a "*" in the mask accepts whatever follows; without
// one the name must end where the mask ends. "?" is an ordinary character.
// Returns 1 when `queueName` matches `mask`, else 0.
int VYD_QNameMaskCheck(const char* mask, const char* queueName);
