// The command file as a careless hand or a hostile one may leave it: zero
// bytes inside a line, and includes that fan out without end. Read through
// parse_file, the way start-up reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "config/CommandFile.h"
#include "config/GOZBaseContainer.h"

namespace {

class OutsideCommandFile : public ConfigFixture {
 protected:
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    if (dir_.empty()) {
      char tmpl[] = "/tmp/vydcfgXXXXXX";
      if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
      EXPECT_FALSE(dir_.empty());
    }
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }

  void TearDown() override {
    for (const std::string& f : files_) std::remove(f.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
    files_.clear();
    dir_.clear();
    ConfigFixture::TearDown();
  }

  const GOZCISetManager* Manager(const char* name) {
    for (const GOZCISetManager* m : C().managers)
      if (std::strcmp(m->szName, name) == 0) return m;
    return nullptr;
  }

  std::string dir_;
  std::vector<std::string> files_;
};

// A zero byte hides the rest of its line from the reader. Applying what is
// left would drop options silently; without its ACTIONAUTHUSERS list a
// manager lets every user run commands. The whole statement is refused, and
// the statements around it still apply.
TEST_F(OutsideCommandFile, statement_with_a_zero_byte_is_refused_not_cut) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"inside_the_line", "SET MANAGER NAME(QM1) \0ACTIONAUTHUSERS(ADMIN*)\n"s},
      {"on_a_continuation_line", "SET MANAGER NAME(QM1) -\n  ACTIONACCOUNT(ZBAGENT) \0ACTIONAUTHUSERS(ADMIN*)\n"s},
      {"first_on_a_continuation_line", "SET MANAGER NAME(QM1) -\n\0  ACTIONAUTHUSERS(ADMIN*)\n"s},
      {"last_line_without_newline", "SET MANAGER NAME(QM1) \0ACTIONAUTHUSERS(ADMIN*)"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::string path = WriteFile(std::string(c.name) + ".cfg",
                                 "PERFORM STARTMON SAMPINT(30)\n" + c.bytes + "\nSET AGENT NAME(AFTER)\n");
    parse_file(path.c_str());
    EXPECT_EQ(Manager("QM1"), nullptr);
    std::vector<std::string> m = Messages();
    EXPECT_EQ(m.size(), 1u);
    if (!m.empty()) {
      EXPECT_EQ(m[0].rfind("VYDMI141E Invalid command: ", 0), 0u) << m[0];
    }
    EXPECT_EQ(C().iSampInt, 30);
    EXPECT_STREQ(C().szAgentName, "AFTER");
  }
}

TEST_F(OutsideCommandFile, zero_bytes_that_hide_no_statement_change_nothing) {
  using namespace std::string_literals;
  // In a comment, and as a zero-filled tail after the last statement.
  std::string path = WriteFile("comment.cfg", "* note\0 hidden\nSET AGENT NAME(A1)\n"s + std::string(100000, '\0'));
  parse_file(path.c_str());
  EXPECT_TRUE(Messages().empty());
  EXPECT_STREQ(C().szAgentName, "A1");
}

// Each file includes the next one many times over: without a bound on the
// files one read takes in, start-up would read the innermost file
// fan-out^depth times.
TEST_F(OutsideCommandFile, includes_that_fan_out_stop_at_a_bounded_number_of_files) {
  constexpr int kFanOut = 30;
  std::string inner = WriteFile("f3.cfg", "PERFORM STARTUP\n");
  for (int level = 2; level >= 0; --level) {
    std::string text;
    for (int i = 0; i < kFanOut; ++i) text += "PERFORM INCLUDE LIST(" + inner + ")\n";
    inner = WriteFile("f" + std::to_string(level) + ".cfg", text);
  }
  parse_file(inner.c_str());
  const std::vector<std::string> m = Messages();
  const auto reads = std::count(m.begin(), m.end(), "VYDMI139I PERFORM STARTUP is not supported");
  EXPECT_GT(reads, 0);
  EXPECT_LE(reads, kMaxIncludedFiles);
  const auto refused = std::count_if(m.begin(), m.end(), [](const std::string& s) {
    return s.rfind("VYDMI137E PERFORM INCLUDE option ", 0) == 0 &&
           s.find("too many files") != std::string::npos;
  });
  EXPECT_GT(refused, 0);
}

// A generated file of 100,000 statements: managers, groups, queue and
// channel definitions. Each statement looks its names and masks up among
// those read before it; looked up one by one, start-up would take many
// minutes. The bound is far above what the reading needs even under load.
TEST_F(OutsideCommandFile, a_file_of_100000_statements_is_read_in_bounded_time) {
  constexpr int kEach = 25000;
  std::string text;
  text.reserve(4u << 20);
  for (int i = 0; i < kEach; ++i) text += "SET MANAGER NAME(QM" + std::to_string(i) + ")\n";
  for (int i = 0; i < kEach; ++i) text += "SET GROUP NAME(G" + std::to_string(i) + ")\n";
  for (int i = 0; i < kEach; ++i) text += "SET QUEUE NAME(Q" + std::to_string(i) + ") MGRNAME(QM0)\n";
  for (int i = 0; i < kEach; ++i) text += "SET CHANNEL NAME(C" + std::to_string(i) + ") GROUP(G1)\n";
  // The last statements still find what the first ones defined.
  text += "SET QUEUE NAME(Q5) MGRNAME(QM0) QDEFTYPE(ALL)\n"
          "SET QUEUE NAME(Q7) MGRNAME(QM0) STATUS(DELETE)\n"
          "SET CHANNEL NAME(C9) GROUP(G1) STATUS(DELETE)\n"
          "SET CHANNEL NAME(C11) GROUP(G1)\n"
          "SET MANAGER NAME(QM3) STATUS(ADD)\n";
  const std::string path = WriteFile("large.cfg", text);
  FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  parse_set_output(sink);  // 100,000 echoed statements
  const auto start = std::chrono::steady_clock::now();
  parse_file(path.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  parse_set_output(out_);
  std::fclose(sink);

  EXPECT_LT(seconds, 30.0);
  EXPECT_EQ(C().managers.size(), static_cast<std::size_t>(kEach));
  EXPECT_EQ(C().groups.size(), static_cast<std::size_t>(kEach) + 1);
  ASSERT_EQ(C().queueDefs.size(), static_cast<std::size_t>(kEach) - 1);
  EXPECT_EQ(C().channelDefs.size(), static_cast<std::size_t>(kEach) - 1);
  const GOZCISetManager* qm0 = Manager("QM0");
  ASSERT_NE(qm0, nullptr);
  ASSERT_EQ(qm0->queueDefs.size(), static_cast<std::size_t>(kEach) - 1);
  EXPECT_STREQ(qm0->queueDefs[5]->szQueueMask, "Q5");
  EXPECT_EQ(qm0->queueDefs[5]->iDefTypes, 7);
  EXPECT_STREQ(qm0->queueDefs[7]->szQueueMask, "Q8");
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "VYDMI159E Channel C11 already exists. SET CHANNEL command ignored",
                            "VYDMI136E Manager QM3 exists, STATUS(ADD) is invalid. SET MANAGER ignored"}));
}

}  // namespace
