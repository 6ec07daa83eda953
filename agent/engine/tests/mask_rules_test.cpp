// Mask rules: the name match, the queue filter by definition type, the
// coverage test and the marking of superseded masks in a mask collection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ChannelMask.h"
#include "engine/ChannelResource.h"
#include "engine/QueueMask.h"
#include "engine/QueueResource.h"
#include "engine/ResourceMaskQueue.h"

namespace {

// Tables of cases drive the mask rules directly, with no queue manager, connection or command
// involved; resources are built with a null manager. The tests go from one mask against one name,
// through one mask against a resource, to one mask against another. Last come whole collections,
// where the coverage rule between two masks decides which stay active. Collections own the masks
// inserted into them and keep them in text order, so expected results are listed in that order and
// not in the order of insertion.
struct NameCase {
  const char* mask;
  std::string name;
  int expected;
};

// The name must not be longer than width: the subtraction is unsigned and would wrap to a huge
// count. Padded("ABC", 48) appends 45 blanks.
std::string Padded(const std::string& name, std::size_t width) {
  return name + std::string(width - name.size(), ' ');
}

// Characters are compared up to the mask's '*' or the end of the name. "SYSTEM.*" therefore
// rejects "SYSTEMX" at the dot, before the '*' is reached, and an empty mask accepts only an empty
// name.
TEST(ResourceMask, TestApply_matches_names_against_the_mask_text) {
  const NameCase cases[] = {
      {"ABC*", "ABC", 1},
      {"ABC*", "ABCDEF", 1},
      {"ABC*", "ABD", 0},
      {"A*B", "AXYZ", 1},  // a '*' ends the comparison wherever it stands
      {"A*B", "B", 0},
      {"*", "", 1},
      {"*", "ANYTHING", 1},
      {"ABC", "ABC", 1},
      {"ABC", Padded("ABC", 48), 1},  // blank-padded keys match
      {"ABC", Padded("ABCD", 48), 0},
      {"ABC*", Padded("ABCD", 48), 1},
      {"ABC", "AB", 0},
      {"ABC", "ABCD", 0},
      {"", "", 1},
      {"", "A", 0},
      {"SYSTEM.*", Padded("SYSTEM.ADMIN.COMMAND.QUEUE", 48), 1},
      {"SYSTEM.*", "SYSTEMX", 0},
      {"ABC", Padded("ABC", 48) + Padded("CLUSTER", 48), 1},  // a blank ends the name
  };
  for (const NameCase& c : cases) {
    ChannelMask mask(c.mask);
    EXPECT_EQ(mask.TestApply(c.name.c_str()), c.expected) << "mask '" << c.mask << "' name '" << c.name << "'";
  }
  ChannelMask mask("*");
  // The cast selects the overload that takes a name. Null matches nothing, not even under "*",
  // although an empty name does.
  EXPECT_EQ(mask.TestApply(static_cast<const char*>(nullptr)), 0);
}

// Queue type 1 is local, and only there does definitionType count: 1 needs predefined, 2
// permDynamic and 3 tempDynamic. The flags stand in the order of the QueueMask constructor.
struct QueueFilterCase {
  const char* label;
  const char* queue;
  std::int32_t queueType;
  std::int32_t definitionType;
  int predefined, permDynamic, tempDynamic;
  int expected;
};

// Both conditions must hold. An ORDERS queue fails on its name even with every flag set, while a
// local queue of definition type 0 fails with every flag set because no flag stands for it.
TEST(QueueMask, TestApply_filters_new_local_queues_by_definition_type) {
  const QueueFilterCase cases[] = {
      {"predefined local kept", "PAY.IN", 1, 1, 1, 0, 0, 1},
      {"permanent dynamic local dropped", "PAY.IN", 1, 2, 1, 0, 0, 0},
      {"temporary dynamic local dropped", "PAY.IN", 1, 3, 1, 0, 0, 0},
      {"permanent dynamic included", "PAY.IN", 1, 2, 0, 1, 0, 1},
      {"temporary dynamic included", "PAY.IN", 1, 3, 0, 0, 1, 1},
      {"local of unknown definition type", "PAY.IN", 1, 0, 1, 1, 1, 0},
      {"alias kept whatever the flags", "PAY.IN", 3, 0, 0, 0, 0, 1},
      {"remote kept", "PAY.IN", 6, 1, 0, 0, 0, 1},
      {"model kept", "PAY.IN", 2, 1, 0, 0, 0, 1},
      {"cluster kept", "PAY.IN", 7, 0, 0, 0, 0, 1},
      {"name outside the mask", "ORDERS", 1, 1, 1, 1, 1, 0},
      {"alias outside the mask", "ORDERS", 3, 0, 1, 1, 1, 0},
  };
  for (const QueueFilterCase& c : cases) {
    QueueMask mask("PAY.*", c.predefined, c.permDynamic, c.tempDynamic, 0);
    QueueResource queue(c.queue, c.queueType, c.definitionType, "", "", nullptr, 0);
    EXPECT_EQ(mask.TestApply(&queue), c.expected) << c.label;
  }
  QueueMask exact("CL.Q", 1, 0, 0, 0);
  // The resource carries a cluster and a queue manager name too; an exact mask must still compare
  // the queue name alone.
  QueueResource clusterQueue("CL.Q", 7, 0, "CL1", "QMB", nullptr, 0);
  EXPECT_EQ(exact.TestApply(&clusterQueue), 1) << "a cluster key still matches its queue name";
  EXPECT_EQ(exact.TestApply(static_cast<MonitoredResource*>(nullptr)), 0);
}

TEST(ChannelMask, TestApply_tests_only_the_name) {
  ChannelMask mask("TO.*");
  ChannelResource sender("TO.QMB", 1, "", "", nullptr);
  // The type differs as well, but the result comes from the name: "FROM.QMB" already fails "TO.*"
  // at its first letter.
  ChannelResource receiver("FROM.QMB", 3, "", "", nullptr);
  EXPECT_EQ(mask.TestApply(&sender), 1);
  EXPECT_EQ(mask.TestApply(&receiver), 0);
}

// The direction matters: expected is 1 when other covers mask, not the reverse.
struct CoverCase {
  const char* mask;
  const char* other;
  int expected;
};

// A covering text must be generic and match the mask up to its '*', so "ABC*" covers "ABC" but
// "ABC" never covers "ABC*". Identical texts give 0, even "*" with "*"; otherwise twins would
// supersede each other and neither would collect.
TEST(ResourceMask, TestSuperceded1_says_whether_another_text_covers_this_mask) {
  const CoverCase cases[] = {
      {"SYSTEM.ADMIN.*", "SYSTEM.*", 1},
      {"SYSTEM.ADMIN.*", "*", 1},
      {"ABC", "ABC*", 1},
      {"ABC*", "ABC", 0},
      {"*", "*", 0},
      {"*", "A*", 0},
      {"ABC", "ABC", 0},  // identical texts cover neither
      {"ABC*", "ABD*", 0},
      {"ABD*", "ABC*", 0},
      {"SYSTEM.*", "SYSTEM.ADMIN.*", 0},
      {"A", "*", 1},
      {"", "*", 1},
  };
  for (const CoverCase& c : cases) {
    QueueMask mask(c.mask, 1, 0, 0, 0);
    QueueMask other(c.other, 1, 0, 0, 0);
    EXPECT_EQ(mask.TestSuperceded1(c.other), c.expected) << c.mask << " by " << c.other;
    // The overload taking a mask must agree with the one taking its text.
    EXPECT_EQ(mask.TestSuperceded2(other), c.expected) << c.mask << " by " << c.other;
  }
}

struct SupersedeCase {
  const char* label;
  std::vector<const char*> masks;
  std::vector<const char*> active;  // texts left active, in collection order
};

// Coverage is judged against all masks, marked or not. With A*, AB*, * and ABC, the mask AB* is
// covered by A*, which is itself covered by *, and only * stays active.
TEST(ResourceMaskQueue, TestSuperceded_leaves_only_uncovered_masks_active) {
  const SupersedeCase cases[] = {
      {"star covers everything", {"SYSTEM.*", "*"}, {"*"}},
      {"generic covers exact", {"ABC", "ABC*"}, {"ABC*"}},
      {"siblings both active", {"ABC*", "ABD*"}, {"ABC*", "ABD*"}},
      {"same text twice stays twice", {"ORDERS", "ORDERS"}, {"ORDERS", "ORDERS"}},
      {"covering mask need not be active", {"A*", "AB*", "*", "ABC"}, {"*"}},
      {"nested generics", {"SYSTEM.ADMIN.*", "SYSTEM.*", "PAY"}, {"PAY", "SYSTEM.*"}},
  };
  for (const SupersedeCase& c : cases) {
    ResourceMaskQueue masks;
    for (const char* text : c.masks) masks.insert(new QueueMask(text, 1, 0, 0, 0));
    masks.TestSuperceded();
    std::vector<std::string> active;
    for (std::int32_t i = 0; i < masks.entries(); ++i) {
      if (masks.at(i)->Superseded() == 0) active.push_back(masks.at(i)->MaskName());
    }
    // The expected texts are turned into strings so that contents are compared, not pointers.
    EXPECT_EQ(active, std::vector<std::string>(c.active.begin(), c.active.end())) << c.label;
  }
}

TEST(ResourceMaskQueue, marks_are_never_cleared_and_the_order_is_by_text) {
  ResourceMaskQueue masks;
  // The collection owns this mask; the pointer is kept only to query it later.
  auto* exact = new QueueMask("PAY.IN", 1, 0, 0, 0);
  masks.insert(exact);
  masks.insert(new QueueMask("PAY.*", 1, 0, 0, 0));
  masks.insert(new QueueMask("ORDERS", 1, 0, 0, 0));
  EXPECT_STREQ(masks.at(0)->MaskName(), "ORDERS");
  // '*' sorts before 'I', which puts the generic mask ahead of the exact one it covers.
  EXPECT_STREQ(masks.at(1)->MaskName(), "PAY.*");
  EXPECT_STREQ(masks.at(2)->MaskName(), "PAY.IN");
  EXPECT_EQ(exact->TestSuperceded3(masks), 1);
  // Taking the covering mask away does not revive the covered one.
  delete masks.removeAt(1);
  // The return value tells whether a covering mask is present now, while the mark set by the
  // earlier call stays.
  EXPECT_EQ(exact->TestSuperceded3(masks), 0);
  EXPECT_EQ(exact->Superseded(), 1);
  QueueMask probe("ORDERS", 0, 0, 0, 0);
  // The probe differs from the stored mask in its predefined flag, so the lookup goes by text
  // alone.
  EXPECT_EQ(masks.find(probe), masks.at(0));
  // This deletes the masks, so exact must not be used from here on.
  masks.clearAndDestroy();
  EXPECT_EQ(masks.entries(), 0);
  EXPECT_EQ(masks.capacity(), 64);
}

// The same 60 characters are cut to 48 for a queue mask and 20 for a channel mask, the widths of
// the names they are compared with.
TEST(QueueMask, texts_are_cut_to_their_width) {
  std::string longText(60, 'Q');
  QueueMask queueMask(longText.c_str(), 1, 0, 0, 1);
  EXPECT_EQ(std::string(queueMask.MaskName()), std::string(48, 'Q'));
  EXPECT_EQ(queueMask.Statistics(), 1);
  ChannelMask channelMask(longText.c_str());
  EXPECT_EQ(std::string(channelMask.MaskName()), std::string(20, 'Q'));
  EXPECT_EQ(channelMask.IncludePredefined() + channelMask.IncludePermDynamic() + channelMask.IncludeTempDynamic(), 0);
}

}  // namespace
