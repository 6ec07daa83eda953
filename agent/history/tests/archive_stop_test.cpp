// A stop of the agent while a history file's archiver runs. The launcher
// kills an agent whose stop takes too long, so the writer must not wait out
// the archiver: once the stop begins the archiver is ended and the archive
// counts as failed (the data file keeps its rows).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "config/GOZBaseContainer.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/HistoryFiles.h"

namespace {

constexpr int kEventData = 2744;
constexpr int kEventRow = 2772;

long long Size(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

class ArchiveStop : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vydarcstopXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(setenv("WYGOZ_HIST_DIR", dir_.c_str(), 1), 0);
    pGOZBaseContainer = new GOZBaseContainer();
    TolvaExceptionHandler::Get()->InitSignals();
  }
  void TearDown() override {
    TolvaExceptionHandler::Get()->InitSignals();
    delete pGOZBaseContainer;
    pGOZBaseContainer = nullptr;
    unsetenv("VYDPATH");
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_;
};

TEST_F(ArchiveStop, a_stop_while_the_archiver_runs_ends_it_and_keeps_the_rows) {
  pGOZBaseContainer->iEventLogSize = 1;  // 378 rows
  const std::string data = dir_ + "/QMEVENTH";
  {
    std::ofstream seed(data, std::ios::binary);
    for (int i = 0; i < 378; ++i) seed << std::string(kEventRow, 'r');
  }
  // An archiver that says it started, then hangs far longer than a stop may
  // take.
  const std::string bin = dir_ + "/bin";
  mkdir(bin.c_str(), 0700);
  {
    std::ofstream script(bin + "/vogrloff");
    script << "#!/bin/sh\n: > '" << dir_ << "/archiver.started'\nexec sleep 30\n";
  }
  chmod((bin + "/vogrloff").c_str(), 0700);
  setenv("VYDPATH", (bin + "/").c_str(), 1);

  std::string row(kEventData, ' ');
  HistoryFiles writer("QMEVENTH", kEventData);
  writer.PutRow(row.c_str());  // the first row is written without a check
  auto archiving = std::async(std::launch::async, [&] { writer.PutRow(row.c_str()); });
  for (int i = 0; i < 2000 && Size(dir_ + "/archiver.started") < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(Size(dir_ + "/archiver.started"), 0) << "the archiver never ran";
  const auto stopped = std::chrono::steady_clock::now();
  TolvaExceptionHandler::Get()->SetShutdown();
  ASSERT_EQ(archiving.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10)) << "the stop waited for the archiver";
  EXPECT_GE(Size(data), 379LL * kEventRow) << "rows were lost to an archive that did not happen";
}

}  // namespace
