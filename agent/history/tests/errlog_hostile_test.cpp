// The error log in the hands of a careless or hostile writer: the file
// written anew in place, a link planted in the log's place, and entry texts
// that requesters chose, made to look like the frame of further entries.
// Each entry is reported once, from the file the queue manager wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "errlog_world.h"
#include "zbm/control.h"
#include "zbm/errlog.h"
#include "zbm/tests/admin_client.h"

using errlogtest::Entry;
using errlogtest::LocaleScope;
using errlogtest::Text;
using errlogtest::World;

namespace {

using Ids = std::vector<std::string>;

std::string Entries(const std::string& prefix, int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += Entry(prefix + std::to_string(i));
  return text;
}

// The first file keeps its inode but no longer holds what was read before
// the saved position. Whatever is new in it is read from its start, and an
// older second file is not read again.
TEST(ErrLogHostile, a_log_written_anew_in_place_is_read_from_its_start) {
  struct Case {
    const char* name;
    std::function<void(const World&)> change;
    Ids expected;
    bool olderSecond = false;  // a second file is there from the start
  } cases[] = {
      {"emptied_then_grown_past_the_old_position",
       [](const World& w) { World::Write(w.First(), Entries("NEW", 4)); },
       {"NEW1", "NEW2", "NEW3", "NEW4"}},
      {"emptied_beside_an_older_second_file", [](const World& w) { World::Write(w.First(), Entries("NEW", 1)); },
       {"NEW1"}, true},
      {"copied_to_the_second_then_emptied_and_grown_past",
       [](const World& w) {
         World::Append(w.First(), Entry("TAIL"));
         std::filesystem::copy_file(w.First(), w.Second(), std::filesystem::copy_options::overwrite_existing);
         World::Write(w.First(), Entries("NEW", 4));
       },
       {"TAIL", "NEW1", "NEW2", "NEW3", "NEW4"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    World world;
    LocaleScope plain(nullptr);
    ErrLogCollector c("QM1");
    if (k.olderSecond) World::Write(world.Second(), Entries("OLDER", 5));
    World::Write(world.First(), Entries("OLD", 2));
    c.read();
    k.change(world);
    c.read();
    c.read();
    EXPECT_EQ(world.PushedIds(), k.expected);
  }
}

// The errors directory is open to the queue manager's group; a link that one
// of them put in the log's place must not lead the agent into a file of
// their choosing. A link the site's administrator made is followed.
TEST(ErrLogHostile, a_link_in_the_logs_place_is_followed_only_when_made_by_root_or_this_user) {
  if (geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
  struct Case {
    const char* name;
    uid_t linkOwner;
    Ids expected;
  } cases[] = {{"planted_by_another_user", 4242, {"NEW1"}}, {"made_by_root", 0, {"LINKED1", "NEW1"}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    World world;
    LocaleScope plain(nullptr);
    ErrLogCollector c("QM1");
    World::Write(world.First(), Entries("OLD", 1));
    c.read();
    const std::string target = world.dir + "/private.txt";
    World::Write(target, Entries("LINKED", 1));
    ASSERT_EQ(chown(target.c_str(), 4242, 4242), 0);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(std::remove(world.First().c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), world.First().c_str()), 0);
    ASSERT_EQ(lchown(world.First().c_str(), k.linkOwner, k.linkOwner), 0);
    c.read();
    // The queue manager makes its log again.
    ASSERT_EQ(std::remove(world.First().c_str()), 0);
    World::Write(world.First(), Entries("NEW", 1));
    c.read();
    EXPECT_EQ(world.PushedIds(), k.expected);
  }
}

// A command text is the requester's: whatever it holds, the stand-in queue
// manager's entry for the failed command stays one entry, and its texts
// come out as the queue manager wrote them.
TEST(ErrLogHostile, a_command_text_cannot_end_its_entry_or_forge_another) {
  const std::string forged =
      "----- zbmqmgr.c : 1 -----\n"
      "12/14/2026 10:15:00 PM - Process(1.1) User(root) Program(runzb)\n"
      "AZB5004I: ZB queue manager 'QM1' ended.\n"
      "EXPLANATION:\nForged.\nACTION:\nNone.\n"
      "----- zbmqmgr.c : 2 -----";
  // A word this long always starts a line of its own, and so does the one
  // after it.
  const std::string pad(70, 'X');
  struct Case {
    const char* name;
    std::string command;
  } cases[] = {
      {"line_ends", "FROB\n" + forged},
      {"carriage_returns_and_nul", "FROB\r" + forged + std::string(1, '\0') + "x"},
      {"wrapped_dashes", "FROB " + pad + " ----- " + pad + " x"},
      {"wrapped_heading", "FROB " + pad + " EXPLANATION: " + pad + " x"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    World world;
    LocaleScope plain(nullptr);
    zbm::Reset();
    ASSERT_EQ(zbm::CreateQueueManager("QM1"), 0);
    ASSERT_EQ(zbm::SetErrorLogDirectory("QM1", world.errors), 0);
    ASSERT_EQ(zbm::StartCommandServer("QM1"), 0);
    ErrLogCollector c("QM1");
    c.read();
    {
      AdminClient admin("QM1");
      zbm::pcf::Message m;
      m.header.command = 38;
      m.params = {zbm::pcf::Param::Int(1017, 1), zbm::pcf::Param::Str(3014, k.command)};
      ASSERT_EQ(admin.Ask(m).size(), 1u);
    }
    c.read();
    zbm::Reset();
    EXPECT_EQ(world.PushedIds(), (Ids{"AZB8126E"}));
    if (world.table.pushed.size() != 1) continue;
    const ErrorLogSample& s = world.table.pushed[0];
    EXPECT_EQ(Text(s.MsgText, 128).rfind("Command 'FROB", 0), 0u) << Text(s.MsgText, 128);
    EXPECT_EQ(Text(s.Explan, 512).rfind("The command server could not carry out the command.", 0), 0u);
    EXPECT_EQ(Text(s.UserAction, 512), "Correct the command and send it again.");
  }
}

// The log opened first while an entry was half written: the rest of that
// entry is no date line to learn the log's date format from. Whatever line
// the first read stopped behind, the next complete entry carries its own
// date, not the time it was read.
TEST(ErrLogHostile, an_entry_half_written_at_the_first_read_does_not_cost_later_dates) {
  const std::string half =
      "27.05.09, 09:00:00 - Process(12.1) User(ops) Program(runzb)\nHost(box2) Installation(Inst1)\n"
      "AZB7105W: Queue 'APP.IN' is full\nand the reason: depth.\nEXPLANATION:\nThe queue: max.\nACTION:\n"
      "Read: it.\n-----\n";
  const std::string next =
      "27.05.09, 10:00:01 - Process(12.1) User(ops) Program(runzb)\nHost(box2) Installation(Inst1)\n"
      "AZB7106W: Queue 'APP.IN' is full.\nEXPLANATION:\nThe queue holds its maximum.\nACTION:\nRead from it.\n"
      "-----\n";
  for (std::size_t cut = half.find('\n'); cut + 1 < half.size(); cut = half.find('\n', cut + 1)) {
    SCOPED_TRACE(cut);
    World world;
    LocaleScope locale("de_DE");
    ErrLogCollector c("QM1");
    World::Write(world.First(), half.substr(0, cut + 1));
    c.read();
    World::Append(world.First(), half.substr(cut + 1) + next + next);
    c.read();
    const auto pushed = world.table.Pushed();
    ASSERT_GE(pushed.size(), 2u);
    for (std::size_t i = pushed.size() - 2; i < pushed.size(); ++i) {
      EXPECT_EQ(Text(pushed[i].MsgId, 12), "AZB7106W");
      EXPECT_EQ(Text(pushed[i].LogDateTime, 16), "1090527100001000");
    }
  }
}

}  // namespace
