/*
 * Runs the main loop as an operator would: commands go in through a pipe, replies come out in a
 * temporary file, and the tests compare the text. Short dialogues are written in advance and
 * served on the test's own thread; tests that must act while the loop runs put it on a second
 * thread and poll the output. Pushed rows are fed to the open requests by PushToy, standing in for
 * an agent. A threaded loop has to be ended by quit or GOZ_Shutdown before it is joined, and the
 * output is read as a whole after that.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ToyTable.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/goz.h"
#include "vog/harness.h"
#include "win/tests/helpers/refused_threads.h"

namespace {

ToyManager* g_toy = nullptr;

// Serve calls this as the agent loader, so a nonzero result would end the loop. The manager is
// reused across tests and registered anew after each reset.
int LoadToy() {
  if (g_toy == nullptr) g_toy = new ToyManager("TOY");  // lives to exit, like a real table
  return TableManager::RegisterWithManager(g_toy) == 0 ? 0 : 1;
}

std::string g_lastCommand;
// Answers 42 when the request's table is QORVTAKE and 1 otherwise, so the RESULT 42 expected from
// an action line also proves which table the request names.
int EchoHandler(WygozAutomationCapsule* capsule) {
  g_lastCommand = capsule->Command();
  capsule->SetResults(capsule->Request() != nullptr &&
                              std::string(capsule->Request()->TableName()) == "QORVTAKE"
                          ? 42
                          : 1);
  capsule->SetMessage("TYPE=ATR;ATTR=QMCOMMAND.RESULT;ENUM=42;~");
  capsule->Request()->FinishedAutomationCommand(capsule);
  return 0;
}

// Flushes and then reads from the start, which moves the position shared with the writer. Use it
// once the loop has returned; while it runs, the tests use pread instead.
std::string ReadAll(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

class VogmainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vog::ResetForTest();
    ToyTable::rowsToProduce = {MakeToyRow("alpha", 1, 10), MakeToyRow("beta", 2, 20),
                               MakeToyRow("gamma", 3, 30)};
    // The reset above clears the loader and the callbacks, so they are registered after it, for
    // each test.
    GOZ_RegisterAgentLoader(LoadToy);
    GOZ_RegisterCommandCallback("ZB", EchoHandler);
    ASSERT_EQ(pipe(fds_), 0);
    out_ = std::tmpfile();
  }
  void TearDown() override {
    // CloseInput leaves -1 here. Closing the old number again could hit a descriptor opened since.
    if (fds_[1] >= 0) close(fds_[1]);
    close(fds_[0]);
    std::fclose(out_);
    unsetenv("VOG_SAMPLE_TABLES");
    unsetenv("VOG_SAMPLE_INTERVAL");
    vog::ResetForTest();
  }
  // A pipe holds a limited amount, so a text larger than that blocks here until a running loop
  // reads it.
  void Send(const std::string& text) { ASSERT_EQ(write(fds_[1], text.data(), text.size()), (ssize_t)text.size()); }
  // With the write end closed, the loop reads what is still in the pipe and then meets the end of
  // input.
  void CloseInput() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
  FILE* out_ = nullptr;
};

TEST_F(VogmainTest, line_protocol_lists_samples_filters_acts_and_quits) {
  // The second sample mixes cases in the table name and the operators' columns, and its OR picks
  // beta by name and gamma by count. The "tables" after quit is there to be ignored.
  Send("tables\n"
       "# a comment\n"
       "sample TOY\n"
       "sample toy name EQ beta OR count GE 3\n"
       "sample TOY count gt x1\n"
       "sample NOPE\n"
       "bogus\n"
       "action DISPLAY QMGR\n"
       "quit\n"
       "tables\n");
  EXPECT_EQ(vog::Serve(fds_[0], out_), 0);
  std::string out = ReadAll(out_);
  EXPECT_NE(out.find("VYD TOY\nOK 1 tables\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TABLE TOY ROWS 3\nROW 1\n  name=\"alpha\"\n  count=1\n  size=10\n"), std::string::npos)
      << out;
  // Two rows of three pass: alpha has neither the name nor a count of 3.
  EXPECT_NE(out.find("TABLE TOY ROWS 2\nROW 1\n  name=\"beta\""), std::string::npos) << out;
  EXPECT_NE(out.find("  name=\"gamma\"\n  count=3\n"), std::string::npos);
  EXPECT_NE(out.find("ERROR value \"x1\" does not fit column COUNT of TOY"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR unknown table NOPE\n"), std::string::npos);
  EXPECT_NE(out.find("ERROR unknown command bogus\n"), std::string::npos);
  EXPECT_NE(out.find("RESULT 42\nMESSAGE TYPE=ATR;ATTR=QMCOMMAND.RESULT;ENUM=42;~\nOK\n"), std::string::npos)
      << out;
  EXPECT_EQ(g_lastCommand, "ZB:DISPLAY QMGR");
  // Nothing after quit is served.
  EXPECT_EQ(out.find("OK 1 tables"), out.rfind("OK 1 tables"));
  EXPECT_NE(out.find("OK quit\n"), std::string::npos);
}

TEST_F(VogmainTest, sampling_without_a_thread_is_reported_and_the_prompt_serves_on) {
  setenv("VOG_SAMPLE_TABLES", "TOY", 1);
  Send("tables\nquit\n");
  // Set just before Serve, so that the sampler's thread is the one refused, and lifted right after
  // for the tests that follow.
  refused_threads::RefuseThreadStarts(1);
  EXPECT_EQ(vog::Serve(fds_[0], out_), 0);
  refused_threads::RefuseThreadStarts(0);
  std::string out = ReadAll(out_);
  EXPECT_NE(out.find("ERROR no thread for sampling VOG_SAMPLE_TABLES; they are not sampled\n"), std::string::npos)
      << out;
  // The three replies stand in one piece, so the failed sampler left nothing between them.
  EXPECT_NE(out.find("VYD TOY\nOK 1 tables\nOK quit\n"), std::string::npos) << out;
}

TEST_F(VogmainTest, end_of_input_does_not_stop_the_agent) {
  // Only beta has count 2, hence the single row awaited below.
  Send("sample TOY count EQ 2");  // last line without newline
  CloseInput();
  std::thread loop([&] { vog::Serve(fds_[0], out_); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    char buf[4096];
    // pread reads at offset 0 without moving the file position, so the loop's writes are not
    // disturbed.
    ssize_t n = pread(fileno(out_), buf, sizeof buf, 0);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)).find("OK 1 rows") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The sample was answered from the last bytes of input. The pause gives a loop that wrongly
  // stops at the end of input time to show it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(GOZ_IsShutdown());
  GOZ_Shutdown(0);
  loop.join();
  std::string out = ReadAll(out_);
  EXPECT_NE(out.find("TABLE TOY ROWS 1\n"), std::string::npos) << out;
}

TEST_F(VogmainTest, unattended_sampling_prints_listed_tables_every_interval) {
  // MISSING is neither registered nor offered: its error must not keep TOY from being sampled.
  setenv("VOG_SAMPLE_TABLES", "TOY,MISSING", 1);
  setenv("VOG_SAMPLE_INTERVAL", "1", 1);
  std::thread loop([&] { vog::Serve(fds_[0], out_); });
  // Wait (bounded) until two samples were written.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    char buf[8192];
    ssize_t n = pread(fileno(out_), buf, sizeof buf, 0);
    // A failed or empty read gives an empty text, and the loop simply polls again.
    std::string seen(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    std::size_t at = seen.find("SAMPLE ");
    // Searching again from at + 1 finds a second heading, which proves that the interval came
    // round.
    if (at != std::string::npos && seen.find("SAMPLE ", at + 1) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  GOZ_Shutdown(0);
  loop.join();
  std::string out = ReadAll(out_);
  std::size_t first = out.find("SAMPLE ");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("SAMPLE ", first + 1), std::string::npos) << out;
  EXPECT_NE(out.find("TABLE TOY ROWS 3\n"), std::string::npos);
  EXPECT_NE(out.find("ERROR unknown table MISSING\n"), std::string::npos);
  // The sampler's request is closed at shutdown.
  g_toy->lock();
  // The list is read under the manager's lock, as in PushToy.
  EXPECT_EQ(g_toy->List().Size(), 0u);
  g_toy->unlock();
}

}  // namespace

namespace {

TEST_F(VogmainTest, closed_input_descriptor_is_served_without_input) {
  int fd = dup(fds_[0]);
  // dup yields a number that was free a moment ago, so closing it leaves an invalid descriptor
  // while fds_[0] stays open.
  close(fd);  // a descriptor number that is no longer open
  std::thread loop([&] { EXPECT_EQ(vog::Serve(fd, out_), 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // An unusable input must not count as a request to stop.
  EXPECT_FALSE(GOZ_IsShutdown());
  GOZ_Shutdown(0);
  loop.join();
}

TEST_F(VogmainTest, overlong_lines_are_refused_and_the_next_line_is_served) {
  // One line of 8 MB without its newline yet, then its end and a command; the
  // loop must neither hold the whole line nor take its tail for a command.
  std::thread loop([&] { vog::Serve(fds_[0], out_); });
  const std::string chunk(1 << 20, 'x');
  // The eight chunks form one line of 8388608 bytes. They exceed what a pipe holds, so Send relies
  // on the loop thread started above.
  for (int i = 0; i < 8; ++i) Send(chunk);
  // The first "tables" ends the long line and belongs to it. The 70000 bytes that follow are a
  // second line over the limit of 65536, and the next "tables" is the first real command.
  Send("tables\n" + std::string(70000, 'y') + "\ntables\nquit\n");
  loop.join();
  std::string out = ReadAll(out_);
  const std::string refused = "ERROR line longer than 65536 bytes refused\n";
  // Comparing the whole output shows one refusal per long line, however many reads it took.
  EXPECT_EQ(out, refused + refused + "VYD TOY\nOK 1 tables\nOK quit\n");
}

TEST_F(VogmainTest, protocol_errors_are_reported_not_fatal) {
  struct Case {
    const char* line;
    const char* reply;
  } cases[] = {
      {"sample", "ERROR sample needs a table name\n"},
      {"sample TOY name", "ERROR condition needs COLUMN OP VALUE\n"},
      {"sample TOY name LIKE x", "ERROR unknown operator LIKE\n"},
      {"sample TOY -bogus 1", "ERROR unknown option -bogus\n"},
      {"sample TOY name EQ \"open", "ERROR unterminated quote\n"},
      {"action", "ERROR action needs a command text\n"},
      {"watch", "ERROR watch needs a table name\n"},
      {"unwatch", "ERROR unwatch needs one table name\n"},
      {"columns", "ERROR columns needs one table name\n"},
      {"\r \v\f", ""},
  };
  // ExecuteLine runs without the main loop, so nothing else would call the loader.
  LoadToy();
  for (const Case& c : cases) EXPECT_EQ(vog::ExecuteLine(c.line), c.reply) << c.line;
  // The quotes make "be ta" one value. It matches no name, which gives zero rows rather than an
  // error.
  EXPECT_NE(vog::ExecuteLine("sample TOY name EQ \"be ta\"").find("ROWS 0"), std::string::npos);
  // The reset drops the callback registered in SetUp, and the same action is now refused.
  vog::ResetForTest();
  EXPECT_EQ(vog::ExecuteLine("action DISPLAY QMGR"), "ERROR no command callback registered\n");
}

}  // namespace

namespace {

// What the agents' push entry does: every open object of the table gets the
// rows through its filter and dispatches them.
void PushToy(TableManager* manager, std::vector<ToyRow> rows) {
  // The lock is held for the whole walk, so that requests opened or closed by the loop's thread do
  // not change the list under the iterator. UseHandle then claims each object for this thread, and
  // Drop releases it.
  manager->lock();
  WygozListIter iter(manager->List());
  while (wygoz* object = iter.Next()) {
    wygoz* used = wygoz::UseHandle(object->Handle());
    object->AddData(reinterpret_cast<char*>(rows.data()), static_cast<int>(rows.size()));
    object->Dispatch();
    object->ClearCount();
    if (used != nullptr) object->Drop();
  }
  manager->unlock();
}

// Made by the prompt's thread when the table is registered, then pushed to
// by the test's thread.
std::atomic<ToyManager*> g_offered{nullptr};
// Makes the manager on the first call and registers the same one on later calls. The release store
// pairs with the acquire load in the test, so the pushing thread sees a fully built manager.
unsigned InitOffered() {
  ToyManager* manager = g_offered.load(std::memory_order_acquire);
  if (manager == nullptr) {
    manager = new ToyManager("OFFERED");
    g_offered.store(manager, std::memory_order_release);
  }
  return TableManager::RegisterWithManager(manager);
}

const char* const kToyColumns = "its columns: name count size utext";

TEST_F(VogmainTest, columns_and_mistaken_conditions_get_answers_naming_the_columns) {
  struct Case {
    const char* line;
    std::string reply;
  } cases[] = {
      {"columns toy",
       "TABLE TOY COLUMNS 4\n  name text 8\n  count int 4\n  size uint 4\n  utext utf8 6\nOK 4 columns\n"},
      {"columns NOPE", "ERROR unknown table NOPE\n"},
      {"sample offered", "ERROR table OFFERED is offered but not registered: register OFFERED first\n"},
      {"sample TOY BOGUS EQ 1", std::string("ERROR no column BOGUS in TOY; ") + kToyColumns + "\n"},
      {"sample TOY name EQ alpha OR bogus NE 2", std::string("ERROR no column BOGUS in TOY; ") + kToyColumns + "\n"},
      {"sample TOY count EQ notanumber",
       std::string("ERROR value \"notanumber\" does not fit column COUNT of TOY (int 4); ") + kToyColumns + "\n"},
      {"sample TOY size GE -1",
       std::string("ERROR value \"-1\" does not fit column SIZE of TOY (uint 4); ") + kToyColumns + "\n"},
      {"sample TOY count GT 2147483648",
       std::string("ERROR value \"2147483648\" does not fit column COUNT of TOY (int 4); ") + kToyColumns + "\n"},
      {"watch TOY Size EQ x",
       std::string("ERROR value \"x\" does not fit column SIZE of TOY (uint 4); ") + kToyColumns + "\n"},
      {"watch NOPE", "ERROR unknown table NOPE\n"},
      {"unwatch TOY", "ERROR TOY is not watched\n"},
      // A request parameter is no column but is handed to the agent.
      {"sample TOY PARMA EQ FIRST;ROWS;1 count EQ 2", "TABLE TOY ROWS 1\nROW 1\n  name=\"beta\"\n  count=2\n"
                                                      "  size=20\n  utext=\"\"\nOK 1 rows\n"},
      {"sample TOY size EQ 4294967295", "TABLE TOY ROWS 0\nOK 0 rows\n"},
  };
  LoadToy();
  GOZ_OfferTable("OFFERED", InitOffered);
  // The numbers sit at the edges of the types: 2147483648 is one more than a signed 32-bit column
  // holds, while 4294967295 is the largest unsigned value, so it is accepted and just matches no
  // row.
  for (const Case& c : cases) EXPECT_EQ(vog::ExecuteLine(c.line), c.reply) << c.line;
  // A refused condition leaves no request open.
  g_toy->lock();
  EXPECT_EQ(g_toy->List().Size(), 0u);
  g_toy->unlock();
}

// Waits (bounded) until the output holds `text`.
bool WaitForOutput(FILE* out, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Looks at the first 64 KiB of output on each turn, so a text that comes later in a longer
    // output would not be found.
    std::string seen(1 << 16, '\0');
    ssize_t n = pread(fileno(out), seen.data(), seen.size(), 0);
    if (n > 0 && seen.substr(0, static_cast<std::size_t>(n)).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reached after 20 seconds without the text. Callers assert on the result, which reports the
  // missing output instead of hanging.
  return false;
}

TEST_F(VogmainTest, watch_prints_filtered_pushes_until_unwatched) {
  std::thread loop([&] { vog::Serve(fds_[0], out_); });
  // The second line names the table in lower case and must still be recognized as the one already
  // watched.
  Send("watch TOY count GE 2\nwatch toy\n");
  // Commands are served in order, so this reply means that the first watch is open and the push
  // below cannot come too early.
  ASSERT_TRUE(WaitForOutput(out_, "ERROR TOY is watched already\n"));
  PushToy(g_toy, {MakeToyRow("one", 1, 1), MakeToyRow("two", 2, 2)});
  ASSERT_TRUE(WaitForOutput(out_, "name=\"two\""));
  Send("unwatch TOY\n");
  ASSERT_TRUE(WaitForOutput(out_, "OK TOY unwatched\n"));
  // Pushed after the unwatch was confirmed, so "three" must not appear, although its count would
  // have passed the old filter.
  PushToy(g_toy, {MakeToyRow("three", 3, 3)});
  Send("watch TOY\nquit\n");
  loop.join();
  std::string out = ReadAll(out_);
  std::size_t push = out.find("PUSH ");
  ASSERT_NE(push, std::string::npos) << out;
  // Skips 22 bytes of heading: 5 for "PUSH " and 17 more, the length of a 16-digit time stamp and
  // its newline. From there on the output is fixed and can be compared to the end.
  EXPECT_EQ(out.substr(push + 22),
            "TABLE TOY ROWS 1\nROW 1\n  name=\"two\"\n  count=2\n  size=2\n  utext=\"\"\nOK 1 rows\n"
            "OK TOY unwatched\nOK watching TOY\nOK quit\n")
      << out;
  EXPECT_EQ(out.substr(0, push), "OK watching TOY\nERROR TOY is watched already\n");
  // The watch still open at the end was closed with the loop.
  g_toy->lock();
  EXPECT_EQ(g_toy->List().Size(), 0u);
  g_toy->unlock();
}

TEST_F(VogmainTest, unattended_sampler_registers_offered_tables_and_prints_their_pushes) {
  // The table is offered but not registered, and the loader registers only TOY, so the sampler has
  // to call InitOffered itself.
  GOZ_OfferTable("OFFERED", InitOffered);
  setenv("VOG_SAMPLE_TABLES", "OFFERED", 1);
  // With a minute between rounds, the test is over long before a second one.
  setenv("VOG_SAMPLE_INTERVAL", "60", 1);
  std::thread loop([&] { vog::Serve(fds_[0], out_); });
  // Rows of the table in the output mean that InitOffered has run, so the pointer loaded next is
  // not null.
  ASSERT_TRUE(WaitForOutput(out_, "TABLE OFFERED ROWS 3\n"));
  PushToy(g_offered.load(std::memory_order_acquire), {MakeToyRow("pushed", 7, 7)});
  ASSERT_TRUE(WaitForOutput(out_, "name=\"pushed\""));
  GOZ_Shutdown(0);
  loop.join();
  std::string out = ReadAll(out_);
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  std::size_t push = out.find("PUSH ");
  ASSERT_NE(push, std::string::npos) << out;
  // The 24 characters are the heading line, 21 with its newline, and the "ROW" of the first row.
  EXPECT_EQ(out.substr(push + 22, 24), "TABLE OFFERED ROWS 1\nROW") << out;
}

// A table whose every sample takes a while, as an expensive table's does.
class SlowToyTable : public ToyTable {
 public:
  using ToyTable::ToyTable;
  // The delay comes before the rows are made, so a finished sample in the output took at least 300
  // ms.
  void TakeSample() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ToyTable::TakeSample();
  }
};
class SlowToyManager : public TableManager {
 public:
  SlowToyManager() : TableManager("VYD", "SLOW") {}
  wygoz* CreateInstance(RequestDetail* r, ContextInfo* c) override { return new SlowToyTable(r, c, this); }
};
unsigned InitSlow() {
  static SlowToyManager* manager = new SlowToyManager;  // lives to exit, like a real table
  return TableManager::RegisterWithManager(manager);
}

// The agent stops in the middle of an unattended round over slow tables: the
// framework returns after the sample in progress, not after the whole round.
TEST_F(VogmainTest, stopping_ends_an_unattended_round_after_the_sample_in_progress) {
  GOZ_OfferTable("SLOW", InitSlow);
  std::string names;
  // Naming one table twelve times makes a round of at least 12 x 300 ms = 3.6 s.
  for (int i = 0; i < 12; ++i) names += "SLOW ";
  setenv("VOG_SAMPLE_TABLES", names.c_str(), 1);
  std::thread loop([&] { vog::Serve(fds_[0], out_); });
  ASSERT_TRUE(WaitForOutput(out_, "TABLE SLOW ROWS 3\n"));
  const auto stop = std::chrono::steady_clock::now();
  GOZ_Shutdown(0);
  loop.join();
  // 1.5 s is ample for the sample in progress, yet well short of the rest of the round, which
  // takes more than 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::milliseconds(1500));
  const std::string out = ReadAll(out_);
  int samples = 0;
  for (std::size_t at = out.find("SAMPLE "); at != std::string::npos; at = out.find("SAMPLE ", at + 1)) ++samples;
  // Twelve headings would mean that the round ran to its end in spite of the stop.
  EXPECT_LT(samples, 12) << out;
}

// The output is a pipe nobody reads while a watched table gets pushes: the
// push blocks on it, but once the agent stops the framework returns and the
// pushing thread is let go.
TEST_F(VogmainTest, stopping_is_not_held_up_by_an_output_nobody_reads) {
  // Without this, writing to the pipe after its reader is closed would kill the process; ignored,
  // the write fails with an error. The setting holds for the whole process and is not restored.
  std::signal(SIGPIPE, SIG_IGN);  // the reader goes at the end
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  // The stream takes over console[1], so fclose at the end closes it; console[0] is closed
  // separately.
  FILE* unread = fdopen(console[1], "w");
  std::atomic<bool> served{false};
  std::thread loop([&] {
    vog::Serve(fds_[0], unread);
    served = true;
  });
  Send("watch TOY\n");
  std::atomic<bool> watching{false};
  // Polls for up to about 4 s. The output cannot be used to see that the watch is open, because
  // nobody reads it. When this test runs alone, g_toy is null until the loop has called the
  // loader.
  for (int i = 0; i < 400 && !watching; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_toy == nullptr) continue;
    g_toy->lock();
    watching = g_toy->List().Size() == 1;
    g_toy->unlock();
  }
  ASSERT_TRUE(watching.load());
  std::atomic<int> pushes{0};
  std::thread pusher([&] {
    // The counter goes up after a push has returned, so it stands still while a push is blocked.
    for (; pushes < 2000; ++pushes) PushToy(g_toy, {MakeToyRow("x", pushes, 1)});
  });
  // Far more than the pipe holds: wait until the pusher is stuck in the output.
  for (int i = 0, seen = -1; i < 50 && seen != pushes; ++i) {
    // Two looks 100 ms apart that find the same count end the wait, which lasts at most 50 turns.
    seen = pushes;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  GOZ_Shutdown(0);
  for (int i = 0; i < 100 && !served; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Taken before the read end is closed: closing it frees a blocked writer, so a later look could
  // show a return that the stop alone did not bring about.
  const bool returned = served.load();
  close(console[0]);  // lets a stuck writer fail, so the test ends either way
  loop.join();
  pusher.join();
  // Closed after both joins, since the loop and the pusher write to this stream.
  std::fclose(unread);
  EXPECT_TRUE(returned) << "the framework was still waiting for the output after the stop";
}

}  // namespace
