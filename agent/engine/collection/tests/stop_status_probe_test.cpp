// A stop of the agent while the status program runs. The launcher kills an
// agent whose stop takes a minute, and the probe may wait that long for a
// program that hangs: the stop must end it instead of waiting.
#include <fstream>
#include <future>

#include "cycle_fixture.h"

namespace cycletest {
namespace {

using StopStatusProbe = CycleFixture;

TEST_F(StopStatusProbe, a_stop_while_the_status_program_hangs_ends_it_at_once) {
  Make();
  GOZZBManagerResource::Timing().statusProbeMs = 60000;
  const std::filesystem::path started = statusDir_ / "probe.started";
  const std::filesystem::path program = statusDir_ / "dspzb_hangs";
  std::ofstream(program) << "#!/bin/sh\n: > '" << started.string()
                         << "'\necho 'STATUS(RUNNING AS STANDBY)'\nexec sleep 30\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  GOZZBManagerResource::SetStatusProgram(program.c_str());
  manager_->SetStatus(4);
  auto probe = std::async(std::launch::async, [&] { manager_->setGOZManagerDataStatus(); });
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(started); }));
  const auto stopped = std::chrono::steady_clock::now();
  handler_->SetShutdown();
  ASSERT_EQ(probe.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10)) << "the stop waited for the probe";
  EXPECT_EQ(manager_->Status(), 4);  // a probe cut short tells nothing
}

}  // namespace
}  // namespace cycletest
