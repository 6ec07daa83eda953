// Trace lines of the BER layer, read back from a real trace file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "ber_test_util.h"
#include "runtime/ldap_debug.h"

namespace {

// Each test writes its trace to a file named after the process id. SetUp removes a leftover of
// that name first, so counts cover only this test's lines, and TearDown clears the mask before
// closing the file.
class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "ber_trace_" + std::to_string(getpid()) + ".log";
    std::remove(path_.c_str());
    ASSERT_EQ(ldap_debug_set_file(path_.c_str()), 0);
    ldap_debug_set_mask(0xFFFF);
  }
  void TearDown() override {
    ldap_debug_set_mask(0);
    ldap_debug_close();
    std::remove(path_.c_str());
  }
  std::string contents() {
    // Closing ends tracing to this file, so a test that wants to trace again after reading must
    // call ldap_debug_set_file once more, as the open-constructs test does.
    ldap_debug_close();  // flush
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string path_;
};

// Nobody reads fds[1], so the non-blocking socket fills up and the megabyte can't be sent in full.
// Warnings come at retries 1, 11, 21 and so on up to 91, which makes ten; the flush gives up
// before a warning at 101.
TEST_F(TraceFile, flush_warns_every_ten_retries_then_times_out) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  Sockbuf sb{};
  sb.sb_sd = fds[0];
  ClassicPtr ber(ber_alloc());
  std::string big(1 << 20, 'f');
  ASSERT_EQ(ber_printf(ber.get(), "o", big.data(), static_cast<unsigned long>(big.size())), 0);
  ldap_debug_set_mask(0x0008);  // TRC_SSL only: no megabyte dump
  EXPECT_EQ(ber_flush(&sb, ber.get(), 0), -1);
  close(fds[0]);
  close(fds[1]);
  std::string text = contents();
  EXPECT_EQ(count(text, "Warning: write to sd=" + std::to_string(fds[0]) + " retried "), 10);
  for (int r : {1, 11, 21, 91}) EXPECT_EQ(count(text, " retried " + std::to_string(r) + " times...\n"), 1) << r;
  EXPECT_EQ(count(text, " retried 101 times"), 0);
  EXPECT_EQ(count(text, "ERROR: write to sd=" + std::to_string(fds[0]) + " TIMED OUT!\n"), 1);
}

// The first call starts at the beginning of the record and dumps it whole; later calls log only
// the position. After "{i" the cursor has passed two header octets and a three-octet INTEGER,
// hence offset 5 of 8.
TEST_F(TraceFile, decoder_traces_format_and_position) {
  FberPtr ber = fber_over("30 06 02 01 05 04 01 61");
  long v = 0;
  char* s = nullptr;
  ASSERT_EQ(fber_scanf(ber.get(), "{i", &v), 2);
  ASSERT_EQ(fber_scanf(ber.get(), "a", &s), 4);
  std::free(s);
  EXPECT_EQ(fber_scanf(ber.get(), "q"), -1);
  std::string text = contents();
  EXPECT_EQ(count(text, "fber_scanf fmt ({i) ber:\n"), 1);
  EXPECT_EQ(count(text, "fber_dump: buf="), 1);
  EXPECT_EQ(count(text, "          current len=8, contents:\n"), 1);
  EXPECT_EQ(count(text, "fber_scanf fmt (a) offset=5 length=8\n"), 1);
  EXPECT_EQ(count(text, "unknown fmt q\n"), 1);
}

// A classic record is reported but still encoded, so the result is 0. The count of one also shows
// that the genuine FBER record draws no such line, even when its format fails.
TEST_F(TraceFile, encoder_reports_records_without_the_fber_marker) {
  ClassicPtr classic(ber_alloc());
  EXPECT_EQ(fber_printf(classic.get(), "i", 1L), 0);
  FberPtr ber(fber_alloc());
  EXPECT_EQ(fber_printf(ber.get(), "%"), -1);
  std::string text = contents();
  EXPECT_EQ(count(text, " is not an FBER!!!\n"), 1);
  EXPECT_EQ(count(text, "unknown fmt %\n"), 1);
}

TEST_F(TraceFile, flush_dump_never_shows_the_bind_password) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Sockbuf sb{};
  sb.sb_sd = fds[0];
  ClassicPtr ber(der_alloc());
  ASSERT_EQ(ber_printf(ber.get(), "{it{ists}}", 1L, 0x60UL, 3L, "cn=a", 0x80UL, "Sup3rSecretPw"), 0);
  ASSERT_EQ(ber_flush(&sb, ber.get(), 0), 0);
  close(fds[0]);
  close(fds[1]);
  std::string text = contents();
  // Checked first so that the searches below can't pass merely because no dump was written.
  EXPECT_EQ(count(text, "ber_flush: "), 1);
  // The dump shows the value as "x" bytes: no piece of it, in ASCII or hex.
  for (const char* piece : {"Sup3", "cret", "53757033", "63726574"}) EXPECT_EQ(text.find(piece), std::string::npos) << piece;
  EXPECT_NE(text.find("78787878"), std::string::npos);
}

// Same masking for a request whose two constructs are still open. The tag and the password go in
// by a second ber_printf call, so the dump must recognise them across calls.
TEST_F(TraceFile, open_constructs_dump_never_shows_the_bind_password) {
  for (BerElement* (*make)() : {ber_alloc, der_alloc}) {
    ClassicPtr ber(make());
    ASSERT_EQ(ber_printf(ber.get(), "{it{is", 1L, 0x60UL, 3L, "cn=a"), 0);
    ASSERT_EQ(ber_printf(ber.get(), "ts", 0x80UL, "Sup3rSecretPw"), 0);
    ber_sos_dump(ber.get());
    std::string text = contents();
    for (const char* piece : {"Sup3", "cret", "53757033", "63726574"})
      EXPECT_EQ(text.find(piece), std::string::npos) << piece;
    // One line per open construct: the outer SEQUENCE and the 0x60 one inside it.
    EXPECT_EQ(count(text, "ber_sos_dump: clen="), 2);
    // Each construct's own contents are still shown: the name and the message id.
    EXPECT_NE(text.find("cn=a"), std::string::npos);
    EXPECT_NE(text.find("78787878"), std::string::npos);
    EXPECT_NE(text.find("020101"), std::string::npos);
    // contents() closed the trace, so the file is removed and opened afresh; otherwise the second
    // codec's count would include the first one's two lines.
    std::remove(path_.c_str());
    ASSERT_EQ(ldap_debug_set_file(path_.c_str()), 0);
  }
}

}  // namespace
