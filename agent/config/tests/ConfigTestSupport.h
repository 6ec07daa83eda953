// Fixture for the parser tests: a fresh container, and a Log and parser
// output that both write into one temporary file, so a test sees the
// statement echoes and the numbered messages in the order they were written.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/CommandFile.h"
#include "config/GOZBaseContainer.h"
#include "foundation/ConfigFacts.h"
#include "foundation/Log.h"
#include "foundation/tests/file_text.h"

class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    log_ = new Log(out_, out_);
    savedLog_ = g_log;
    g_log = log_;
    parse_set_output(out_);
    parse_set_include_allowed(true);
    container_ = new GOZBaseContainer();
    pGOZBaseContainer = container_;
    ConfigFacts::Reset();
  }

  void TearDown() override {
    pGOZBaseContainer = nullptr;
    delete container_;
    parse_set_output(nullptr);
    g_log = savedLog_;
    delete log_;
    std::fclose(out_);
  }

  // Reads `text` as a command file.
  void Parse(const std::string& text) {
    parse_file_buffer(text.data(), text.size(), "test-input");
  }

  // Everything written so far.
  std::string Transcript() { return vydtest::WholeText(out_); }

  // The numbered messages written so far, each without its time stamp and
  // line end.
  std::vector<std::string> Messages() {
    std::vector<std::string> lines;
    std::string all = Transcript();
    std::size_t pos = 0;
    while (pos < all.size()) {
      std::size_t end = all.find('\n', pos);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(pos, end - pos);
      pos = end + 1;
      std::size_t at = line.find("VYDMI");
      if (at == std::string::npos) continue;
      line = line.substr(at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  GOZBaseContainer& C() { return *container_; }

  FILE* out_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
  GOZBaseContainer* container_ = nullptr;
};
