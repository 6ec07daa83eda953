// What a put takes from a descriptor (values refused with their reasons, the
// queue's defaults) and the order in which gets and browses then meet the
// messages (by priority, or by arrival).
#include <vector>

#include "fixture.h"

namespace {

struct ValueCase {
  const char* name;
  void (*set)(ZBMD&);
  Result expect;
};

const ValueCase kValueCases[] = {
    {"persistence_3", [](ZBMD& m) { m.Persistence = 3; }, {2, ZBRC_PERSISTENCE_ERROR}},
    {"persistence_negative", [](ZBMD& m) { m.Persistence = -1; }, {2, ZBRC_PERSISTENCE_ERROR}},
    {"priority_below_as_queue", [](ZBMD& m) { m.Priority = -2; }, {2, ZBRC_PRIORITY_ERROR}},
    {"expiry_0", [](ZBMD& m) { m.Expiry = 0; }, {2, ZBRC_EXPIRY_ERROR}},
    {"expiry_negative_not_unlimited", [](ZBMD& m) { m.Expiry = -2; }, {2, ZBRC_EXPIRY_ERROR}},
    {"msg_type_0", [](ZBMD& m) { m.MsgType = 0; }, {2, ZBRC_MSG_TYPE_ERROR}},
    {"msg_type_past_application_range", [](ZBMD& m) { m.MsgType = 1000000000; }, {2, ZBRC_MSG_TYPE_ERROR}},
    {"request_without_reply_queue", [](ZBMD& m) { m.MsgType = ZBMT_REQUEST; }, {2, ZBRC_MISSING_REPLY_TO_Q}},
    // Taken, with a warning: delivered as the highest priority there is.
    {"priority_above_maximum", [](ZBMD& m) { m.Priority = 10; }, {1, ZBRC_PRIORITY_EXCEEDS_MAXIMUM}},
    {"limits_that_are_taken",
     [](ZBMD& m) {
       m.Expiry = 600;
       m.MsgType = 999999999;
       m.Priority = 9;
       m.Persistence = ZBPER_PERSISTENT;
     },
     {0, 0}},
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class PutValues : public ZbmTest, public ::testing::WithParamInterface<ValueCase> {};

// Both ways of putting check the descriptor; what is refused never lands.
TEST_P(PutValues, put_and_put_one_answer_the_descriptors_values) {
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT);
  ZBMD md = zbm::NewMD();
  GetParam().set(md);
  EXPECT_EQ(Put(out, "x", 0, &md), GetParam().expect);

  md = zbm::NewMD();
  GetParam().set(md);
  ZBOD od = zbm::NewOD(ZBOT_Q, "Q1");
  ZBPMO pmo = zbm::NewPMO();
  Result r;
  ZBPUT1(hc, &od, &md, &pmo, 1, "y", &r.cc, &r.rc);
  EXPECT_EQ(r, GetParam().expect);

  auto stored = zbm::QueueContents("QM1", "Q1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), GetParam().expect.cc == 2 ? 0u : 2u);
  for (const auto& m : *stored) EXPECT_EQ(m.md.Priority, md.Priority);  // kept as given
}

INSTANTIATE_TEST_SUITE_P(Descriptor, PutValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& i) { return std::string(i.param.name); });

// "As the queue defines" takes the defaults of the definition the queue was
// opened by: the queue's own, or an alias's over its base queue's.
TEST_F(ZbmTest, put_takes_the_opened_definitions_default_priority_and_persistence) {
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "Q2", 10, {{ZBIA_DEF_PRIORITY, 4}, {ZBIA_DEF_PERSISTENCE, 1}}), 0);
  ASSERT_EQ(zbm::DefineAliasQueue("QM1", "A2", "Q2", {{ZBIA_DEF_PRIORITY, 7}, {ZBIA_DEF_PERSISTENCE, 0}}), 0);
  struct {
    const char* opened;
    ZBLONG priority, persistence;
  } const kCases[] = {{"Q2", 4, 1}, {"A2", 7, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.opened);
    ZBHOBJ out = Open(c.opened, ZBOO_OUTPUT);
    ZBMD md = zbm::NewMD();
    md.Persistence = ZBPER_AS_Q_DEF;
    ASSERT_EQ(Put(out, c.opened, 0, &md), (Result{0, 0}));
    EXPECT_EQ(md.Priority, c.priority);
    EXPECT_EQ(md.Persistence, c.persistence);
    auto stored = zbm::QueueContents("QM1", "Q2");
    ASSERT_TRUE(stored);
    ASSERT_FALSE(stored->empty());
    bool seen = false;
    for (const auto& m : *stored)
      if (std::string(m.data.begin(), m.data.end()) == c.opened) {
        seen = true;
        EXPECT_EQ(m.md.Priority, c.priority);
        EXPECT_EQ(m.md.Persistence, c.persistence);
      }
    EXPECT_TRUE(seen);
    Close(out);
  }
}

struct OrderCase {
  const char* name;
  int32_t sequence;  // the queue's message delivery sequence
  std::vector<std::pair<ZBLONG, std::string>> puts;  // priority, data
  std::string expect;                                // data of the gets, in order
};

const OrderCase kOrderCases[] = {
    // Priority 12 is beyond the highest (9): it is delivered as 9, after the
    // 9 that came before it.
    {"by_priority_then_arrival", ZBMDS_PRIORITY,
     {{1, "a"}, {5, "b"}, {5, "c"}, {0, "d"}, {9, "e"}, {12, "f"}, {ZBPRI_AS_Q_DEF, "g"}}, "efbcadg"},
    {"fifo_by_arrival_whatever_the_priority", ZBMDS_FIFO,
     {{1, "a"}, {5, "b"}, {5, "c"}, {0, "d"}, {9, "e"}, {12, "f"}, {ZBPRI_AS_Q_DEF, "g"}}, "abcdefg"},
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class DeliveryOrder : public ZbmTest, public ::testing::WithParamInterface<OrderCase> {
 public:
  void Fill() {
    ASSERT_EQ(zbm::DefineLocalQueue("QM1", "Q2", 100, {{ZBIA_MSG_DELIVERY_SEQUENCE, GetParam().sequence}}), 0);
    out = Open("Q2", ZBOO_OUTPUT);
    in = Open("Q2", ZBOO_INPUT_SHARED | ZBOO_BROWSE);
    for (const auto& [priority, data] : GetParam().puts) {
      ZBMD md = zbm::NewMD();
      md.Priority = priority;
      ASSERT_NE(Put(out, data, 0, &md).cc, ZBCC_FAILED) << data;
    }
  }
  // Data of the messages met by repeated calls with these options, until none is left.
  std::string Walk(ZBLONG first, ZBLONG next) {
    std::string seen, one;
    for (ZBLONG opts = first; Get(in, opts, &one) == Result{0, 0}; opts = next) seen += one;
    return seen;
  }
  ZBHOBJ out = 0, in = 0;
};

TEST_P(DeliveryOrder, gets_take_the_queues_delivery_order) {
  Fill();
  EXPECT_EQ(Walk(ZBGMO_NO_SYNCPOINT, ZBGMO_NO_SYNCPOINT), GetParam().expect);
}

TEST_P(DeliveryOrder, browses_walk_the_same_order_and_keep_their_place) {
  Fill();
  EXPECT_EQ(Walk(ZBGMO_BROWSE_FIRST, ZBGMO_BROWSE_NEXT), GetParam().expect);
  // A browse goes on from its place: a message that lands behind it is met
  // in its turn, one that lands ahead of it (a higher priority) only once
  // the browse starts over.
  std::string one;
  ASSERT_EQ(Get(in, ZBGMO_BROWSE_FIRST, &one), (Result{0, 0}));
  ASSERT_EQ(Get(in, ZBGMO_BROWSE_NEXT, &one), (Result{0, 0}));
  ASSERT_EQ(Get(in, ZBGMO_BROWSE_NEXT, &one), (Result{0, 0}));
  for (auto [priority, data] : {std::pair<ZBLONG, const char*>{9, "z"}, {0, "y"}}) {
    ZBMD md = zbm::NewMD();
    md.Priority = priority;
    ASSERT_EQ(Put(out, data, 0, &md), (Result{0, 0}));
  }
  const bool ahead = GetParam().sequence == ZBMDS_PRIORITY;
  EXPECT_EQ(Walk(ZBGMO_BROWSE_NEXT, ZBGMO_BROWSE_NEXT), GetParam().expect.substr(3) + (ahead ? "y" : "zy"));
  ASSERT_EQ(Get(in, ZBGMO_BROWSE_FIRST, &one), (Result{0, 0}));
  EXPECT_EQ(one, ahead ? "e" : "a");
  ASSERT_EQ(Get(in, ZBGMO_BROWSE_NEXT, &one), (Result{0, 0}));
  EXPECT_EQ(one, ahead ? "f" : "b");
  ASSERT_EQ(Get(in, ZBGMO_BROWSE_NEXT, &one), (Result{0, 0}));
  EXPECT_EQ(one, ahead ? "z" : "c");
}

INSTANTIATE_TEST_SUITE_P(Sequence, DeliveryOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
