/*
 * Checks the lines Log writes by giving it two temporary files, one for messages and one for
 * errors, and reading them back. Some tests compare the whole file with a rebuilt time stamp plus
 * text; others search for the message id and measure from there. The UTF-8 locale is set during
 * static initialization because the code page is looked up once, and the trace settings are put
 * back after each test.
 */
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/UTF8Helpers.h"
#include "foundation/tests/file_text.h"
#include "juv/ras1.h"

namespace {

// The code page is looked up once per process: set it before anything runs.
const bool g_utf8 = [] { return setenv("LC_ALL", "C.UTF-8", 1) == 0; }();

// Must use the same format as Log, including the blank that parts stamp and text; in the C locale
// it gives 18 characters, as in "01/31/24 09:05:00 ".
std::string stampAt(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  char buf[32];
  strftime(buf, sizeof buf, "%x %X ", &local);
  return buf;
}

std::string readAll(FILE* f) { return vydtest::WholeText(f); }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(err_, nullptr);
    // With this setting lines reach the files; the flow trace test sets 0x40 for Log and the same
    // calls go to the trace.
    RAS1_Configure("*:0x80");
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    RAS1_Configure(nullptr);
    RAS1_CaptureStop();
    RAS1_CaptureReset();
  }
  // Checks that `written` is exactly one stamped line with `text`.
  void expectLine(const std::string& written, const std::string& text, time_t before) {
    // The clock may tick between the caller's reading and the write, so each second of the span is
    // tried: with before 100 and after 101, a stamp of either passes.
    time_t after = time(nullptr);
    bool ok = false;
    for (time_t t = before; t <= after; ++t)
      ok = ok || written == stampAt(t) + text + "\r\n";
    EXPECT_TRUE(ok) << "got [" << written << "] want stamp + [" << text << "]";
  }
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
};

TEST_F(LogTest, message_goes_to_output_with_stamp_and_crlf) {
  Log log(out_, err_);
  time_t before = time(nullptr);
  log.LogMessage(97);
  expectLine(readAll(out_), "VYDMI197I QMgr command server is available.", before);
  EXPECT_EQ(readAll(err_), "");
}

TEST_F(LogTest, error_goes_to_error_stream_with_hex_codes) {
  Log log(out_, err_);
  time_t before = time(nullptr);
  log.LogError(1, "ZBGET", 2, 2033);
  expectLine(readAll(err_), "VYDMI101E ZB API Error. Operation=ZBGET CC=0X2 RS=0X7F1", before);
  EXPECT_EQ(readAll(out_), "");
}

TEST_F(LogTest, extra_arguments_are_ignored_and_empty_message_has_only_stamp) {
  Log log(out_, err_);
  time_t before = time(nullptr);
  log.LogError(69, "PZThread::start");
  expectLine(readAll(err_), "VYDMI169E Environment error - Unable to create thread", before);
  std::rewind(out_);
  before = time(nullptr);
  log.LogMessage(136);
  expectLine(readAll(out_), "", before);
}

TEST_F(LogTest, long_text_is_cut_at_1023_characters) {
  Log log(out_, err_);
  std::string big(3000, 'x');
  log.LogMessage(41, big.c_str());
  std::string written = readAll(out_);
  size_t textStart = written.find("VYDMI141E");
  ASSERT_NE(textStart, std::string::npos);
  // The limit counts from the id, not the stamp, and the line end comes on top of it, so a cut
  // line is still terminated.
  EXPECT_EQ(written.size() - textStart, 1023u + 2);
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
}

// A long insert of what a requester typed (a command text) is cut before a
// character that does not fit whole: the line stays valid UTF-8.
TEST_F(LogTest, long_text_in_a_utf8_locale_is_cut_between_characters) {
  ASSERT_EQ(UTF8GetLocaleDefaultCodePageID(), 1208);
  // The leads shift where the limit falls. The message head takes 27 bytes, leaving 996: 498 whole
  // characters fill it to 1023. After "a" 995 remain, 497 characters fit, and the text ends at
  // 1022.
  for (const std::string lead : {"", "a"}) {
    SCOPED_TRACE("lead " + lead);
    // Rewinding does not truncate: the second, shorter line can leave a byte of the first behind
    // it, so the end is taken from the first "\r\n".
    std::rewind(out_);
    Log log(out_, err_);
    std::string big = lead;
    for (int i = 0; i < 1500; ++i) big += "\xC3\xA9";  // é
    log.LogMessage(41, big.c_str());
    std::string written = readAll(out_);
    const size_t end = written.find("\r\n");
    ASSERT_NE(end, std::string::npos);
    const size_t textStart = written.find("VYDMI141E");
    ASSERT_NE(textStart, std::string::npos);
    EXPECT_GE(end - textStart, 1022u);
    EXPECT_EQ(static_cast<unsigned char>(written[end - 1]), 0xA9) << "a whole character ends the line";
  }
}

TEST_F(LogTest, flow_trace_bit_sends_line_to_trace_instead) {
  Log log(out_, err_);
  RAS1_CaptureStart();
  RAS1_CaptureReset();
  ASSERT_TRUE(RAS1_Configure("Log:0x40"));
  log.LogMessage(13, "QM1");
  // The severity letter belongs to the catalogue entry: 97 stays VYDMI197I even when sent through
  // LogError.
  log.LogError(97);
  std::string trace = RAS1_CaptureText();
  EXPECT_EQ(readAll(out_), "");
  EXPECT_EQ(readAll(err_), "");
  EXPECT_NE(trace.find(" VYDMI113E Unable to connect to QMgr QM1\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" VYDMI197I QMgr command server is available.\n"), std::string::npos);
  EXPECT_EQ(trace.find("\r"), std::string::npos);
}

TEST_F(LogTest, catalogue_ids_match_their_numbers) {
  Log log(out_, err_);
  int filled = 0;
  for (int n = 1; n <= Log::kMessageCount; ++n) {
    std::string text = log.Text(n);
    EXPECT_LT(text.size(), 120u) << n;
    if (text.empty()) continue;
    ++filled;
    char id[32];
    std::snprintf(id, sizeof id, "VYDMI%d", 100 + n);
    EXPECT_EQ(text.rfind(id, 0), 0u) << n << ": " << text;
    // The id without its letter is 8 characters, as in VYDMI141, so the letter is at index 8 and a
    // blank follows.
    EXPECT_NE(std::string("EWI").find(text[8]), std::string::npos) << n;
    EXPECT_EQ(text[9], ' ') << n;
  }
  EXPECT_EQ(filled, 130);
  EXPECT_STREQ(log.Text(143 - 100), "VYDMI143E Command file ended with a \"-\", continuation is expected.");
  EXPECT_STREQ(log.Text(116), "VYDMI216E Queue %s dose not exist, STATUS(DELETE) is invalid. SET QACCESS ignored");
  EXPECT_EQ(log.Text(0), nullptr);
  EXPECT_EQ(log.Text(137), nullptr);
  // Numbers outside the catalogue write nothing, not even the stamp that the empty entry 136 gets.
  log.LogMessage(0);
  log.LogMessage(137);
  EXPECT_EQ(readAll(out_), "");
}

}  // namespace
