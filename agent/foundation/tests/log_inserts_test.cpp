// What others typed or named (command texts, object names, user ids) reaches
// the message log as inserts: each must stay inside its one line, and the
// line must stay text a reader of the locale's code page can take whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Log.h"
#include "foundation/UTF8Helpers.h"
#include "foundation/tests/file_text.h"

namespace {

// The code page is looked up once per process: set it before anything runs.
const bool g_utf8 = [] { return setenv("LC_ALL", "C.UTF-8", 1) == 0; }();

// The text of the one line written for message 41 with `insert`.
std::string LoggedInsert(const std::string& insert) {
  FILE* out = std::tmpfile();
  if (out == nullptr) return "<no file>";
  {
    Log log(out, stderr);
    log.LogMessage(41, insert.c_str());
  }
  const std::string written = vydtest::WholeText(out);
  std::fclose(out);
  const std::string head = "VYDMI141E Invalid command: ";
  const size_t from = written.find(head);
  const size_t end = written.find("\r\n");
  if (from == std::string::npos || end == std::string::npos || end + 2 != written.size()) return "<not one line>";
  return written.substr(from + head.size(), end - from - head.size());
}

// Characters that a UTF-8 reader takes as a line end or a terminal control,
// and bytes that are no UTF-8, are written as escapes; whole characters of
// any script are kept as they are.
TEST(LogInserts, line_breaks_controls_and_broken_utf8_in_an_insert_are_escaped) {
  ASSERT_EQ(UTF8GetLocaleDefaultCodePageID(), 1208);
  const struct {
    const char* what;
    std::string insert;
    std::string shown;
  } cases[] = {
      {"next line (C1)", "A\xC2\x85VYDMI197I forged", "A\\xC2\\x85VYDMI197I forged"},
      {"line separator", "A\xE2\x80\xA8" "B", "A\\xE2\\x80\\xA8B"},
      {"paragraph separator", "A\xE2\x80\xA9" "B", "A\\xE2\\x80\\xA9B"},
      {"C1 escape introducer", "\xC2\x9B" "2J", "\\xC2\\x9B2J"},
      {"byte that starts nothing", "A\xFF" "B", "A\\xFFB"},
      {"lone continuation byte", "\x80" "B", "\\x80B"},
      {"character cut at the end", "A\xC3", "A\\xC3"},
      {"character cut by an ASCII byte", "\xE2\x82" "A", "\\xE2\\x82A"},
      {"overlong form of '/'", "\xC0\xAF", "\\xC0\\xAF"},
      {"UTF-16 half", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"whole characters", "Q\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0", "Q\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0"},
      {"printf directives", "%s%n%1$s%x", "%s%n%1$s%x"},
      {"carriage return and line feed", "A\r\nVYDMI197I forged", "A\\r\\nVYDMI197I forged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoggedInsert(c.insert), c.shown);
  }
}


// Threads log at the same time (the collection thread, request threads): a
// line is written whole, never with another's stamp or text inside it.
TEST(LogInserts, lines_of_concurrent_threads_never_mix) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  constexpr int kThreads = 4;
  constexpr int kLines = 1500;
  {
    Log log(out, stderr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        const std::string queue = "Q" + std::to_string(t) + std::string(200, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) log.LogMessage(18, queue.c_str());
      });
    for (auto& th : threads) th.join();
  }
  const std::string written = vydtest::WholeText(out);
  std::fclose(out);
  int lines = 0;
  for (size_t from = 0; from < written.size(); ++lines) {
    const size_t end = written.find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    const std::string line = written.substr(from, end - from);
    const size_t text = line.find("VYDMI118I Queue Q");
    ASSERT_NE(text, std::string::npos) << line;
    const char t = line[text + 17];
    ASSERT_GE(t, '0');
    ASSERT_LT(t, '0' + kThreads);
    ASSERT_EQ(line.substr(text), "VYDMI118I Queue Q" + std::string(1, t) +
                                     std::string(200, static_cast<char>('a' + (t - '0'))) + " is not a transmit queue")
        << line;
    ASSERT_EQ(line.find_first_not_of("0123456789/: "), text) << "only the stamp before the text: " << line;
    from = end + 2;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
