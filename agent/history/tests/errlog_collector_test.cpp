// The error-log collector around the parser: positioning at the first read,
// rollover by size and by file identity with real files, the kept samples
// (ERRLOGMAX), the log paths, and the stand-in queue manager's own entries
// reaching the QMERRLOG table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "errlog_world.h"
#include "vog/goz.h"
#include "vog/harness.h"
#include "zbm/control.h"
#include "zbm/errlog.h"
#include "zbm/tests/admin_client.h"

using errlogtest::Entry;
using errlogtest::LocaleScope;
using errlogtest::Text;
using errlogtest::World;

namespace {

using Ids = std::vector<std::string>;

TEST(ErrLogCollector, entries_present_at_the_first_read_are_not_reported) {
  World world;
  LocaleScope plain(nullptr);
  ErrLogCollector c("QM1");
  c.read();  // no file yet: stays waiting for it
  World::Write(world.First(), Entry("OLD1") + Entry("OLD2"));
  c.read();
  EXPECT_TRUE(world.table.pushed.empty());
  World::Append(world.First(), Entry("NEW1"));
  c.read();
  c.read();
  EXPECT_EQ(world.PushedIds(), (Ids{"NEW1"}));
}

TEST(ErrLogCollector, rollover_reads_the_old_tail_from_the_second_file_then_the_new_file) {
  struct Roll {
    const char* name;
    int newEntries;  // entries in the new first file: 4 grows it past the old position
    bool inPlace;    // the first file was copied to the second and emptied in place
  };
  for (const Roll& r : {Roll{"by_size", 1, false}, Roll{"by_identity", 4, false}, Roll{"copy_and_empty", 1, true}}) {
    World world;
    LocaleScope plain(nullptr);
    ErrLogCollector c("QM1");
    World::Write(world.First(), Entry("OLD1") + Entry("OLD2"));
    c.read();
    World::Append(world.First(), Entry("TAIL"));  // never read from the first file
    if (r.inPlace) {
      std::system(("cp '" + world.First() + "' '" + world.Second() + "'").c_str());
      World::Write(world.First(), "");
    } else {
      ASSERT_EQ(std::rename(world.First().c_str(), world.Second().c_str()), 0);
    }
    std::string fresh;
    for (int i = 0; i < r.newEntries; ++i) fresh += Entry("NEW" + std::to_string(i));
    World::Append(world.First(), fresh);
    c.read();
    Ids expected{"TAIL"};
    for (int i = 0; i < r.newEntries; ++i) expected.push_back("NEW" + std::to_string(i));
    EXPECT_EQ(world.PushedIds(), expected) << r.name;
    c.read();
    EXPECT_EQ(world.PushedIds().size(), expected.size()) << r.name;
  }
}

// The old first file gone: the second file is all new when it came since
// the last read (the log rolled twice between two reads, by renaming or by
// copying and emptying), and an older log whose entries were there before
// when it is the very file that was there (the first deleted, moved aside
// or emptied and made anew), whatever inode number the new first file got.
TEST(ErrLogCollector, when_the_old_file_is_gone_the_second_file_is_read_only_when_it_is_new) {
  struct Case {
    const char* name;
    void (*change)(const World& w, ErrLogCollector& c);
    Ids expected;
  } cases[] = {
      {"rolled_twice",
       [](const World& w, ErrLogCollector&) {
         ASSERT_EQ(std::rename(w.First().c_str(), w.Second().c_str()), 0);
         World::Write(w.First(), Entry("MID1"));
         ASSERT_EQ(std::rename(w.First().c_str(), w.Second().c_str()), 0);
       },
       {"MID1", "NEW1", "NEW2", "NEW3", "NEW4"}},
      {"copied_and_emptied_twice",
       [](const World& w, ErrLogCollector&) {
         std::system(("cp '" + w.First() + "' '" + w.Second() + "'").c_str());
         World::Write(w.First(), Entry("MID1"));
         std::system(("cp '" + w.First() + "' '" + w.Second() + "'").c_str());
         World::Write(w.First(), "");
       },
       {"MID1", "NEW1", "NEW2", "NEW3", "NEW4"}},
      {"first_deleted_and_made_anew",
       [](const World& w, ErrLogCollector&) { ASSERT_EQ(std::remove(w.First().c_str()), 0); },
       {"NEW1", "NEW2", "NEW3", "NEW4"}},
      {"first_moved_aside_and_made_anew",
       [](const World& w, ErrLogCollector&) {
         ASSERT_EQ(std::rename(w.First().c_str(), (w.dir + "/kept.LOG").c_str()), 0);
       },
       {"NEW1", "NEW2", "NEW3", "NEW4"}},
      {"first_emptied_and_grown_past", [](const World& w, ErrLogCollector&) { World::Write(w.First(), ""); },
       {"NEW1", "NEW2", "NEW3", "NEW4"}},
      {"first_emptied_read_then_moved_aside",
       [](const World& w, ErrLogCollector& c) {
         World::Write(w.First(), "");
         c.read();
         ASSERT_EQ(std::rename(w.First().c_str(), (w.dir + "/kept.LOG").c_str()), 0);
       },
       {"NEW1", "NEW2", "NEW3", "NEW4"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    World world;
    LocaleScope plain(nullptr);
    World::Write(world.Second(), Entry("PREV1") + Entry("PREV2"));
    World::Write(world.First(), Entry("OLD1") + Entry("OLD2") + Entry("OLD3"));
    ErrLogCollector c("QM1");
    c.read();
    k.change(world, c);
    World::Append(world.First(), Entry("NEW1") + Entry("NEW2") + Entry("NEW3") + Entry("NEW4"));
    c.read();
    c.read();
    EXPECT_EQ(world.PushedIds(), k.expected);
  }
}

// A log that is not a regular file is refused at once, also as the second
// file of a rollover; a regular log after it is read as usual.
TEST(ErrLogCollector, a_fifo_device_or_directory_as_the_log_is_refused_at_once) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  } cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"device", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
      {"directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    World world;
    LocaleScope plain(nullptr);
    ErrLogCollector c("QM1");
    World::Write(world.First(), Entry("OLD1"));
    c.read();
    // Rolled over onto something that is no file.
    ASSERT_EQ(std::rename(world.First().c_str(), (world.dir + "/gone").c_str()), 0);
    k.make(world.Second());
    World::Write(world.First(), Entry("NEW1"));
    auto begin = std::chrono::steady_clock::now();
    c.read();
    ASSERT_EQ(std::remove(world.First().c_str()), 0);
    k.make(world.First());
    c.read();
    c.read();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    EXPECT_EQ(world.PushedIds(), (Ids{"NEW1"}));
  }
}

TEST(ErrLogCollector, kept_samples_follow_errlogmax) {
  for (int maximum : {3, 0}) {
    World world(10, maximum);
    LocaleScope plain(nullptr);
    ErrLogCollector c("QM1");
    EXPECT_EQ(c.MaximumSamples(), maximum);
    EXPECT_EQ(c.CollectionInterval(), 10);
    World::Write(world.First(), "");
    c.read();
    for (int i = 1; i <= 5; ++i) World::Append(world.First(), Entry("E" + std::to_string(i)));
    c.read();
    EXPECT_EQ(world.table.pushed.size(), 5u);  // pushed to open requests whatever is kept
    errlogtest::RecordingTable request;
    c.ReportAll(request);
    Ids reported;
    for (const auto& s : request.reported) reported.push_back(Text(s.MsgId, 12));
    EXPECT_EQ(reported, maximum == 3 ? (Ids{"E3", "E4", "E5"}) : Ids{});
  }
}

TEST(ErrLogCollector, log_paths_by_data_path_prefix_and_remote) {
  {
    World world(10, 100, "QM.A/B");
    ErrLogCollector c("QM.A/B");
    EXPECT_EQ(std::string(c.FirstLogPath()), world.dir + "/errors/AZBERR01.LOG");
    EXPECT_EQ(std::string(c.SecondLogPath()), world.dir + "/errors/AZBERR02.LOG");
  }
  {
    World world(10, 100, "QM.A/B", true);
    ErrLogCollector c("QM.A/B  ");
    EXPECT_EQ(std::string(c.FirstLogPath()), world.dir + "/qmgrs/QM!A&B/errors/AZBERR01.LOG");
  }
  {
    World world(10, 100, "QM.A/B");
    ConfigFacts::SetFirstManagerRemote(true);
    ErrLogCollector c("QM.A/B");
    ConfigFacts::SetFirstManagerRemote(false);
    // The work directory the task helper kept (none here): no queue-manager part.
    EXPECT_EQ(std::string(c.FirstLogPath()).find("qmgrs"), std::string::npos);
    EXPECT_NE(std::string(c.FirstLogPath()).find("/errors/AZBERR01.LOG"), std::string::npos);
  }
  {
    // Neither a data path nor a prefix nor a work directory; then a blank
    // name under a prefix: both would name a directory the manager does not own.
    World world(10, 100, "QM1", true);
    delete g_zbTasks;
    g_zbTasks = new PZZBTasks();
    ErrLogCollector none("QM1");
    EXPECT_STREQ(none.FirstLogPath(), "");
    g_zbTasks->SetZBMLogDir("QM1");
    ErrLogCollector blank("   ");
    EXPECT_STREQ(blank.FirstLogPath(), "");
    ErrLogCollector named("QM1\t");
    EXPECT_EQ(std::string(named.FirstLogPath()), world.errors + "/AZBERR01.LOG");
  }
}

TEST(ErrLogCollector, stand_in_queue_manager_entries_reach_the_table) {
  World world;
  LocaleScope locale("en_US_POSIX");
  zbm::Reset();
  ASSERT_EQ(zbm::CreateQueueManager("QM1"), 0);
  ASSERT_EQ(zbm::DefineObject("QM1", zbm::ObjectKind::Channel, "TO.QM2", {{3501, std::string("TO.QM2")}}), 0);
  ASSERT_EQ(zbm::SetErrorLogDirectory("QM1", world.errors), 0);  // logs the start
  ASSERT_EQ(zbm::StartCommandServer("QM1"), 0);
  ErrLogCollector c("QM1");
  c.read();  // the start entry was there before: not reported
  {
    AdminClient admin("QM1");
    zbm::pcf::Message m;
    m.header.command = 38;
    m.params = {zbm::pcf::Param::Int(1017, 1), zbm::pcf::Param::Str(3014, "START CHANNEL(TO.QM2)")};
    ASSERT_EQ(admin.Ask(m).size(), 1u);
    m.params[1] = zbm::pcf::Param::Str(3014, "STOP CHANNEL(TO.QM2)");
    ASSERT_EQ(admin.Ask(m).size(), 1u);
  }
  c.read();
  ASSERT_EQ(world.PushedIds(), (Ids{"AZB9050I"}));
  const ErrorLogSample& s = world.table.pushed[0];
  EXPECT_EQ(Text(s.MsgText, 128), "Channel 'TO.QM2' ended.");
  EXPECT_EQ(Text(s.InvolvedObj, 64), "TO.QM2");
  EXPECT_FALSE(Text(s.HostName, 48).empty());
  EXPECT_FALSE(Text(s.Explan, 512).empty());
  EXPECT_FALSE(Text(s.UserAction, 512).empty());
  // The entry's own date, read with the date format found for the locale.
  char now[17] = {};
  GOZ_GenerateTimeStamp(now, 0);
  EXPECT_EQ(Text(s.LogDateTime, 16).substr(0, 7), std::string(now, 7));

  ASSERT_EQ(zbm::SetQueueManagerState("QM1", zbm::QmgrState::Stopped), 0);
  c.read();
  EXPECT_EQ(world.PushedIds(), (Ids{"AZB9050I", "AZB5004I"}));
  zbm::Reset();
}

TEST(ErrLogCollector, stand_in_roll_is_followed_without_loss_or_repeats) {
  World world;
  LocaleScope plain(nullptr);
  zbm::Reset();
  ASSERT_EQ(zbm::CreateQueueManager("QM1"), 0);
  ASSERT_EQ(zbm::SetErrorLogDirectory("QM1", world.errors), 0);
  zbm::SetErrorLogLimit(2000);
  ErrLogCollector c("QM1");
  c.read();
  Ids written;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 2; ++i) {
      std::string id = "AZB" + std::to_string(1000 + round * 2 + i) + "I";
      ASSERT_EQ(zbm::WriteErrorLogEntry("QM1", id, "Round " + std::to_string(round) + ".", "Why.", "None."), 0);
      written.push_back(id);
    }
    c.read();
  }
  EXPECT_EQ(world.PushedIds(), written);
  zbm::Reset();
}

TEST(ErrLogCollector, stand_in_dates_in_the_locale_are_read_with_the_locale_date_format) {
  // Thai, Persian and Japanese-era logs count their years in the locale's
  // own calendar; the stamp counts Gregorian ones.
  for (const char* icu : {"de_DE", "en_US", "fr_FR", "ja_JP", "th_TH", "fa_IR", "ja_JP@calendar=japanese"}) {
    World world;
    LocaleScope locale(icu);
    zbm::Reset();
    ASSERT_EQ(zbm::CreateQueueManager("QM1"), 0);
    zbm::SetErrorLogLocale(icu);
    ASSERT_EQ(zbm::SetErrorLogDirectory("QM1", world.errors), 0);
    ErrLogCollector c("QM1");
    c.read();
    vog::SetClockForTest(1000000000, 0);  // a generated stamp would show 2001
    ASSERT_EQ(zbm::WriteErrorLogEntry("QM1", "AZB0100I", "Dated.", "Why.", "None."), 0);
    c.read();
    vog::SetClockForTest(0, 0);
    ASSERT_EQ(world.PushedIds(), (Ids{"AZB0100I"})) << icu;
    char now[17] = {};
    GOZ_GenerateTimeStamp(now, 0);
    EXPECT_EQ(Text(world.table.pushed[0].LogDateTime, 16).substr(0, 7), std::string(now, 7)) << icu;
    zbm::Reset();
  }
}

}  // namespace
