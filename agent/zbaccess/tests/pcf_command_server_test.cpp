// PCF commands built here, answered by the stand-in queue manager's command
// server (which has its own, independent PCF codec), and read back through
// the take-over, translation and iterator: also when the server answers in
// big-endian EBCDIC.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pcf_support.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

using pcftest::PcfTest;

namespace {

const char kQm[] = "PCF.QM";
const char kReplyQ[] = "PCF.REPLY";

// One structure as a reader sees it, for comparing whole replies.
struct Item {
  // The value is a sum over all the numbers in a structure. It has no meaning alone and serves
  // only to make two readings comparable.
  std::int32_t type, id;
  std::int64_t value;
  std::string text;
  bool operator==(const Item&) const = default;
};

void PrintTo(const Item& i, std::ostream* os) {
  *os << "{" << i.type << ", " << i.id << ", " << i.value << ", \"" << i.text << "\"}";
}

// An integer list holding 15 and 3 adds its count 2 and then both elements, 20 from those three
// numbers. Two replies with the same structures in the same order give equal vectors.
std::vector<Item> Flatten(PCFMessage& m) {
  std::vector<Item> out;
  PCFMessageIterator it(&m);
  // Bounded by the parameter count and by the iterator, so a count larger than the data cannot
  // lead past the end.
  for (std::int32_t i = 0, n = m.NumberParameters(); i < n && !it.AtEnd(); ++i, it.Next()) {
    Item item{it.Type(), it.Parameter(), it.IntegerValue() + it.Integer64Value() + it.Count(), {}};
    if (it.String() != nullptr) {
      // Type 6 holds several strings of equal length one after another, so the text covers all of
      // them: two strings of length 5 give 10 characters.
      std::int32_t items = it.Type() == 6 ? it.Count() : 1;
      item.text.assign(it.String(), static_cast<std::size_t>(it.StringLength() * items));
    }
    // Types 6 and 20 have a count too, but their contents are not read as list integers.
    for (std::int32_t k = 0; k < it.Count() && it.Type() != 6 && it.Type() != 20; ++k) item.value += it.ListValue(k);
    out.push_back(item);
  }
  return out;
}

class PcfCommandServerTest : public PcfTest {
 protected:
  void SetUp() override {
    PcfTest::SetUp();
    // Drops whatever queue managers an earlier test left before this one is created.
    zbm::Reset();
    zbm::QueueManagerOptions options;
    options.ccsid = 819;
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQm, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQm, "APP.A"), 0);
    // The 77 comes back as the value of attribute 15 in the generic inquiry, where APP.A shows the
    // default of 5000.
    ASSERT_EQ(zbm::DefineLocalQueue(kQm, "APP.B", 77), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQm, kReplyQ), 0);
    // Matches the character set of the queue manager. Replies in another one are expected to read
    // as 819 after the take-over.
    ConfigFacts::SetConnectionCCSID(819);
    ZBLONG cc, rc;
    char name[48];
    zbm::SetField(name, kQm);
    ZBCONN(name, &hconn_, &cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
    ZBOD cmdq = zbm::NewOD(ZBOT_Q, "SYSTEM.ADMIN.COMMAND.QUEUE");
    ZBOPEN(hconn_, &cmdq, ZBOO_OUTPUT, &command_, &cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
    ZBOD replyq = zbm::NewOD(ZBOT_Q, kReplyQ);
    ZBOPEN(hconn_, &replyq, ZBOO_INPUT_AS_Q_DEF, &reply_, &cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
  }
  void TearDown() override {
    ZBLONG cc, rc;
    // The handle is still 0 if SetUp failed before connecting. Disconnecting also closes the two
    // queues.
    if (hconn_ != 0) ZBDISC(&hconn_, &cc, &rc);
    zbm::Reset();
    PcfTest::TearDown();
  }

  // Puts the command and gathers its replies up to the one with Control 1.
  std::vector<std::unique_ptr<PCFMessage>> Ask(PCFMessage& command) {
    std::vector<std::unique_ptr<PCFMessage>> replies;
    // Catches a mistake made while the command was being built, before it is sent.
    EXPECT_TRUE(H()->NoException());
    command.SetReplyToQ(kReplyQ);
    // Outside syncpoint, because the command server cannot see a message that has not been
    // committed, and the wait below would run out.
    ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
    ZBLONG cc, rc;
    ZBPUT(hconn_, command_, command.GetZBMD(), &pmo, command.DataLength(), command.Data(), &cc, &rc);
    EXPECT_EQ(cc, 0) << rc;
    // The limit ends the loop even if no reply ever has Control 1.
    for (int i = 0; i < 100; ++i) {
      ZBMessage received(64 * 1024);
      ZBMD* md = received.GetZBMD();
      // The put stored the new message id in the descriptor of the command, and replies carry that
      // id as their correlation id. This keeps replies to other commands out.
      std::memcpy(md->CorrelId, command.MsgId(), 24);
      ZBGMO gmo = zbm::NewGMO(ZBGMO_WAIT | ZBGMO_NO_SYNCPOINT, 5000);
      // MatchOptions is a version 2 field and has no effect in a version 1 structure.
      gmo.Version = 2;
      gmo.MatchOptions = ZBMO_MATCH_CORREL_ID;
      ZBLONG length = 0;
      ZBGET(hconn_, reply_, md, &gmo, received.Capacity(), received.Data(), &length, &cc, &rc);
      EXPECT_EQ(cc, 0) << rc;
      if (cc != 0) break;
      received.SetDataLength(length);
      auto reply = std::make_unique<PCFMessage>(0);
      *reply << received;
      // Read before the push_back, which moves the reply away and leaves this pointer null.
      bool last = reply->Control() == 1;
      replies.push_back(std::move(reply));
      if (last) break;
    }
    return replies;
  }

  ZBHCONN hconn_ = 0;
  ZBHOBJ command_ = 0;
  ZBHOBJ reply_ = 0;
};

TEST_F(PcfCommandServerTest, generic_inquiry_gets_one_reply_per_queue_in_order) {
  PCFMessage command(PCFMessage::kCommandSize);
  command.SetCommand(13);
  // Matches APP.A and APP.B but not the reply queue, so exactly two replies are due.
  command.NewParameter2(2016, "APP.*");
  const std::int32_t attrs[] = {15, 3};
  command.NewParameterList1(1002, 2, attrs);
  auto replies = Ask(command);
  ASSERT_EQ(replies.size(), 2u);
  const char* names[] = {"APP.A", "APP.B"};
  const std::int32_t depths[] = {5000, 77};
  for (std::size_t i = 0; i < 2; ++i) {
    PCFMessage& r = *replies[i];
    EXPECT_TRUE(r.IsWellFormed());
    EXPECT_EQ(r.Type(), 2);
    EXPECT_EQ(r.Command(), 13);
    // Numbering starts at 1, and only the last reply has Control 1, which is what ends the loop in
    // Ask.
    EXPECT_EQ(r.SequenceNumber(), static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(r.Control(), i == 1 ? 1 : 0);
    EXPECT_EQ(r.CompCode(), 0);
    // Room for 48 characters and the terminating zero.
    char name[49];
    r.ResourceName(name, 48);
    EXPECT_STREQ(name, names[i]);
    PCFMessageIterator max(&r);
    // On success the iterator is left on the structure found, here type 3 with parameter 15, so
    // its value can be read directly.
    ASSERT_TRUE(r.FindStruc(3, 15, &max));
    EXPECT_EQ(max.IntegerValue(), depths[i]);
  }
}

TEST_F(PcfCommandServerTest, unknown_queue_gets_an_error_reply_without_parameters) {
  PCFMessage command(PCFMessage::kCommandSize);
  command.SetCommand(13);
  command.NewParameter2(2016, "NO.SUCH.QUEUE");
  auto replies = Ask(command);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]->CompCode(), 2);
  EXPECT_EQ(replies[0]->Reason(), 2085);
  EXPECT_EQ(replies[0]->Control(), 1);
  char name[49];
  replies[0]->ResourceName(name, 48);
  EXPECT_STREQ(name, "");
}

TEST_F(PcfCommandServerTest, big_endian_ebcdic_replies_read_like_native_ones) {
  PCFMessage command(PCFMessage::kCommandSize);
  command.SetCommand(13);
  command.NewParameter2(2016, "APP.B");
  // Copied before the first Ask, which changes the command by setting the reply queue and, through
  // the put, its message id.
  PCFMessage again(command);
  auto native = Ask(command);
  // Switched between the two questions, so the only intended difference between the replies is
  // their form on the wire.
  ASSERT_EQ(zbm::SetCommandReplyForm(kQm, 273, 500), 0);
  auto foreign = Ask(again);
  ASSERT_EQ(native.size(), 1u);
  ASSERT_EQ(foreign.size(), 1u);
  EXPECT_TRUE(H()->NoException());
  EXPECT_EQ(foreign[0]->Encoding(), 546);
  EXPECT_EQ(foreign[0]->CodedCharSetId(), 819);
  // Makes sure there is something to compare, since two nearly empty replies would also match.
  EXPECT_GT(native[0]->NumberParameters(), 5);
  EXPECT_EQ(foreign[0]->NumberParameters(), native[0]->NumberParameters());
  auto a = Flatten(*foreign[0]);
  auto b = Flatten(*native[0]);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;
}

TEST_F(PcfCommandServerTest, escape_command_round_trip) {
  PCFMessage command(PCFMessage::kCommandSize);
  command.SetCommand(38);
  command.NewParameter1(1017, 1);
  command.NewParameter2(3014, "PING QMGR");
  auto replies = Ask(command);
  ASSERT_EQ(replies.size(), 1u);
  char* text = replies[0]->EscapeText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Ping queue manager command complete.");
  // The text is a separate array that belongs to the caller and must be released with delete[].
  delete[] text;
}

}  // namespace
