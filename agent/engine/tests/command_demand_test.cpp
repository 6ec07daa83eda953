// The messages and descriptions of the on-demand inquiries, the escape
// command and the queue-depth event change, and the collection commands'
// messages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "history/AlterQMaxDepthEvent.h"
#include "engine/DisplayChStatusCommand.h"
#include "engine/DisplayChannelDemandCmd.h"
#include "engine/DisplayClusqmgrDemandCmd.h"
#include "engine/DisplayNamelistDemandCmd.h"
#include "engine/DisplayQStatusCommand.h"
#include "engine/DisplayQueueCommand.h"
#include "engine/DisplayQueueDemandCmd.h"
#include "engine/DisplayZBManagerCommand.h"
#include "engine/EscapeCommand.h"
#include "engine/QueueMask.h"
#include "zbaccess/PCFMessageIterator.h"

using namespace eng2test;

namespace {

// "id=value" per parameter, lists as "id=[v,...]", strings trimmed.
std::vector<std::string> Describe(PCFMessage* m) {
  std::vector<std::string> out;
  PCFMessageIterator it(m);
  // Stops at the parameter count or at the end of the message, whichever comes first. A parameter
  // of another type than 3, 4 or 5 yields its number and "=" with nothing after it.
  for (int i = 0; i < m->NumberParameters() && !it.AtEnd(); ++i, it.Next()) {
    std::string s = std::to_string(it.Parameter()) + "=";
    if (it.Type() == 3) {
      s += std::to_string(it.IntegerValue());
    } else if (it.Type() == 4) {
      std::string text(it.String(), it.StringLength());
      // "PAY.IN" followed by blanks has its last other character at index 5, so 6 characters are
      // kept. For a text of blanks alone the search gives npos, and npos + 1 wraps to 0, which
      // leaves an empty string.
      s += text.substr(0, text.find_last_not_of(' ') + 1);
    } else if (it.Type() == 5) {
      s += "[";
      for (int k = 0; k < it.Count(); ++k) s.append(k ? "," : "").append(std::to_string(it.ListValue(k)));
      s += "]";
    }
    out.push_back(s);
  }
  return out;
}

// The command is made by a function, so it is built in the loop turn that tests it and owned
// there.
struct InquiryCase {
  const char* label;
  std::function<DemandCommand*()> make;
  int command;
  std::vector<std::string> params;
  const char* description;
};

TEST(DemandCommands, inquiries_build_their_command_and_describe_it) {
  // The parameters are compared in order, so a command that adds the right ones in another
  // sequence fails. The two qstatus rows differ in the second argument: 1 gives 1103=1105 and
  // TYPE(QUEUE), 2 gives 1103=1104 and TYPE(HANDLE).
  std::vector<InquiryCase> cases = {
      {"queue", [] { return new DisplayQueueDemandCmd("PAY.*", 3, 60); }, 13,
       {"2016=PAY.*", "20=1001", "1083=0", "1002=[1009]"}, "DISPLAY QUEUE(PAY.*) ALL"},
      {"qstatus queue", [] { return new DisplayQStatusCommand("PAY.IN", 1, 60); }, 41,
       {"2016=PAY.IN", "1103=1105", "1026=[1009]"}, "DISPLAY QSTATUS(PAY.IN) TYPE(QUEUE) ALL"},
      {"qstatus handle", [] { return new DisplayQStatusCommand("PAY.IN", 2, 60); }, 41,
       {"2016=PAY.IN", "1103=1104", "1026=[1009]"}, "DISPLAY QSTATUS(PAY.IN) TYPE(HANDLE) ALL"},
      {"channel", [] { return new DisplayChannelDemandCmd("TO.*", 7, 60); }, 25,
       {"3501=TO.*", "1511=5", "1015=[1009]"}, "DISPLAY CHANNEL(TO.*) ALL"},
      {"clusqmgr", [] { return new DisplayClusqmgrDemandCmd("TO.CL1", 9, 60); }, 70,
       {"2031=*", "3501=TO.CL1", "1093=[1009]"}, "DISPLAY CLUSQMGR(*) CHANNEL(TO.CL1) ALL"},
      {"chstatus", [] { return new DisplayChStatusCommand("APP.CONN", 60); }, 42,
       {"3501=APP.CONN", "1524=[1009]"}, "DISPLAY CHSTATUS(APP.CONN) ALL"},
      {"namelist", [] { return new DisplayNamelistDemandCmd("APP.QUEUES", 60); }, 36,
       {"2010=APP.QUEUES", "1004=[1009]"}, "DISPLAY NAMELIST(APP.QUEUES) ALL"},
  };
  for (const InquiryCase& c : cases) {
    std::unique_ptr<DemandCommand> cmd(c.make());
    std::unique_ptr<PCFMessage> m(cmd->PCFCommand());
    ASSERT_NE(m, nullptr) << c.label;
    EXPECT_EQ(m->Command(), c.command) << c.label;
    EXPECT_EQ(Describe(m.get()), c.params) << c.label;
    // The description is a new array that belongs to the caller, hence the array form of
    // unique_ptr. The message from PCFCommand is the caller's to delete as well.
    std::unique_ptr<char[]> text(cmd->GetCommandDescription());
    EXPECT_STREQ(text.get(), c.description) << c.label;
  }
}

// A null name is allowed, and the description is then an empty string and not a null pointer.
TEST(DemandCommands, inquiry_without_name_describes_itself_as_empty) {
  DisplayQueueDemandCmd cmd(nullptr, 1, 60);
  std::unique_ptr<char[]> text(cmd.GetCommandDescription());
  EXPECT_STREQ(text.get(), "");
}

TEST(DemandCommands, escape_and_queue_depth_event_messages) {
  // The local class inherits the constructors and supplies ProcessSample, which is not called here
  // because the command is never submitted.
  struct Escape : EscapeCommand {
    using EscapeCommand::EscapeCommand;
    int ProcessSample(Sample*) override { return 1; }
  } escape("PING QMGR", 60);
  std::unique_ptr<PCFMessage> m(escape.PCFCommand());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Command(), 38);
  EXPECT_EQ(Describe(m.get()), (std::vector<std::string>{"1017=1", "3014=PING QMGR"}));

  // Building the message needs neither the event nor the processor, so both may be null as long as
  // the command is not run. The 30000 milliseconds come back as a timeout of 30 seconds.
  AlterQMaxDepthEvent alter("APP.FULL", nullptr, nullptr, 30000);
  EXPECT_EQ(alter.Timeout(), 30);
  EXPECT_TRUE(alter.IsBackground());
  std::unique_ptr<PCFMessage> a(alter.PCFCommand());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Command(), 8);
  // 42=1 is the change itself, the same attribute that the event-change tests see go from 0 to 1
  // on the queue.
  EXPECT_EQ(Describe(a.get()), (std::vector<std::string>{"2016=APP.FULL", "20=1", "42=1"}));
}

TEST(CollectionCommands, queue_inquiry_carries_cluster_information_from_level_510) {
  ZBManagerResource manager("QM", "REPLY");
  QueueMask mask("APP.*", 1, 0, 0, 0);
  struct Case {
    int level;
    std::vector<std::string> params;
  };
  // The two levels lie on either side of the limit. From 510 on, 1083=0 is added between the queue
  // type and the attribute list; at 509 it must be absent.
  for (const Case& c : {Case{509, {"2016=APP.*", "20=1001", "1002=[1009]"}},
                        Case{510, {"2016=APP.*", "20=1001", "1083=0", "1002=[1009]"}}}) {
    // The level is set before the command is built, and the same manager object serves both cases.
    manager.SetCommandLevel(c.level);
    DisplayQueueCommand cmd(&mask, &manager.Queues(), &manager, 60);
    std::unique_ptr<PCFMessage> m(cmd.PCFCommand());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Command(), 13);
    EXPECT_EQ(Describe(m.get()), c.params) << c.level;
  }
  // The 0 given here results in a timeout of 60.
  DisplayZBManagerCommand qmgr(&manager, 0);
  EXPECT_EQ(qmgr.Timeout(), 60);
  std::unique_ptr<PCFMessage> m(qmgr.PCFCommand());
  EXPECT_EQ(m->Command(), 2);
  EXPECT_EQ(Describe(m.get()), (std::vector<std::string>{"1001=[1009]"}));
}

class EscapeExchange : public CommandFixture {};

TEST_F(EscapeExchange, escape_text_reaches_the_command_server_and_its_answer_comes_back) {
  // Static because a member function of a local class cannot use the automatic variables of the
  // enclosing function. It keeps its value if the test is repeated in one process, so it is
  // cleared before use.
  static std::string answer;
  struct Escape : EscapeCommand {
    using EscapeCommand::EscapeCommand;
    int ProcessSample(Sample* s) override {
      const char* text = nullptr;
      // Find3 returns the length and sets the pointer, so the text is copied by length and need
      // not end in a null. The copy keeps the answer for the check after the command is done.
      std::int32_t n = s->Find3(3014, &text);
      answer.assign(text != nullptr ? text : "", n);
      return 1;
    }
  };
  answer.clear();
  // The server takes the command over, so the result has to leave it through the static string.
  ASSERT_EQ(Server().Submit(new Escape("PING QMGR", 60), 1), 1);
  Server().ProcessSysCommandMessages(1);
  // The answer may be padded with blanks, which are cut off before the comparison.
  EXPECT_EQ(answer.substr(0, answer.find_last_not_of(' ') + 1), "Ping queue manager command complete.");
}

}  // namespace
