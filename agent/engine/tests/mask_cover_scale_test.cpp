// Marking covered masks among many: every connect marks the whole queue-mask
// set again, so the marks must come from the set's order, not from trying
// every pair, and must be the marks the pairwise rule gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/QueueMask.h"
#include "engine/ResourceMaskQueue.h"

namespace {

// Every text over a small alphabet with '*', up to three characters: each
// mask of the set must be marked exactly when some other text covers it by
// the pairwise rule.
void ExpectPairwiseMarks() {
  const char alphabet[] = {'A', 'B', '*'};
  std::vector<std::string> texts{""};
  for (std::size_t from = 0, length = 0; length < 3; ++length) {
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  texts.erase(texts.begin());
  // Every other text, and every text with a twin.
  for (int pass = 0; pass < 2; ++pass) {
    ResourceMaskQueue masks;
    for (std::size_t i = pass; i < texts.size(); i += 2 - pass) {
      masks.insert(new QueueMask(texts[i].c_str(), 1, 0, 0, 0));
      if (pass == 1 && i % 3 == 0) masks.insert(new QueueMask(texts[i].c_str(), 1, 0, 0, 0));
    }
    masks.TestSuperceded();
    for (std::int32_t i = 0; i < masks.entries(); ++i) {
      const ResourceMask* mask = masks.at(i);
      int expected = 0;
      for (std::int32_t j = 0; j < masks.entries(); ++j)
        if (j != i && mask->TestSuperceded2(*masks.at(j))) expected = 1;
      EXPECT_EQ(mask->Superseded(), expected) << "'" << mask->MaskName() << "'";
    }
  }
}

// Tens of thousands of masks, a few of them generic: marking them takes
// moments, where trying every pair took minutes, and gives the marks of the
// pairwise rule.
TEST(MaskCover, many_masks_are_marked_by_the_pairwise_rule_without_trying_every_pair) {
  ExpectPairwiseMarks();
  constexpr int kCount = 40000;
  ResourceMaskQueue masks;
  char text[49];
  for (int i = 0; i < kCount; ++i) {
    std::snprintf(text, sizeof text, "APP.%c.QUEUE.%06d", i % 2 ? 'X' : 'Y', i);
    masks.insert(new QueueMask(text, 1, 0, 0, 0));
  }
  masks.insert(new QueueMask("APP.X.*", 1, 0, 0, 0));
  const auto start = std::chrono::steady_clock::now();
  masks.TestSuperceded();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 30.0);  // marking every pair took over 120 s
  int active = 0;
  for (std::int32_t i = 0; i < masks.entries(); ++i) active += masks.at(i)->Superseded() == 0;
  EXPECT_EQ(active, kCount / 2 + 1);  // the Y queues and APP.X.*
}

}  // namespace
