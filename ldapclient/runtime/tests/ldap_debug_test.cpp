#include "runtime/ldap_debug.h"

#include <gtest/gtest.h>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/ldap_mask.h"
#include "win/thread.h"
#include "file_size_limit.h"

namespace {

// Sends the trace to a fresh file and reads it back.
class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "ldap_debug_test_" + std::to_string(getpid()) + ".log";
    std::remove(path_.c_str());
    ASSERT_EQ(ldap_debug_set_file(path_.c_str()), 0);
  }
  void TearDown() override {
    ldap_debug_close();
    ldap_debug_set_mask(0);
    std::remove(path_.c_str());
  }
  std::vector<std::string> lines() {
    std::ifstream in(path_);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::string text() {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string path_;
};

TEST_F(TraceFile, category_table_decides_which_lines_print) {
  struct Case {
    int mask;
    const char* expected;  // letters of the categories that print
  } cases[] = {
      {65535, "ASXBMDEN"}, {16, "BN"}, {1, "AXN"}, {8, "SXN"}, {0x8000, "EN"}, {0x0200, "MN"}, {0, ""},
  };
  const struct {
    unsigned cat;
    char letter;
  } cats[] = {{TRC_API, 'A'},   {TRC_SSL, 'S'}, {TRC_XLATE, 'X'}, {TRC_BER, 'B'},
              {TRC_MUTEX, 'M'}, {TRC_DN, 'D'},  {TRC_ERROR, 'E'}, {TRC_DN_ERROR, 'N'}};
  for (const Case& c : cases) {
    std::string printed;
    for (const auto& cat : cats) {
      ldap_debug_set_mask(c.mask);
      if (ldap_debug_category_on(cat.cat)) printed += cat.letter;
    }
    EXPECT_EQ(printed, c.expected) << "mask " << c.mask;
  }
  EXPECT_FALSE(ldap_debug_category_on(0xC8140000u)) << "rows past 0x13 never print";
}

TEST_F(TraceFile, line_carries_time_stamp_and_thread_id_but_continuations_do_not) {
  ldap_debug_set_mask(1);
  ldap_debug_printf(TRC_API, "ldap_init: host=%s port=%d\n", "h1", 389);
  ldap_debug_printf(TRC_API, "\n");
  ldap_debug_printf(TRC_BER, "not printed %d\n", 1);
  std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 2u);
  std::regex prefix("^\\d{3}:\\d{2}:\\d{2}:\\d{2} T" + std::to_string(GetCurrentThreadId()) +
                    " ldap_init: host=h1 port=389$");
  EXPECT_TRUE(std::regex_match(l[0], prefix)) << l[0];
  EXPECT_EQ(l[1], "");
}

// The disk fills in the middle of a trace line: no piece of it stays to run
// into the next line once there is room again (a file size limit stops the
// file as a full disk does).
TEST_F(TraceFile, line_cut_short_by_a_full_disk_leaves_no_piece) {
  ldap_debug_set_mask(1);
  ldap_debug_printf(TRC_API, "first line\n");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  {
    FileSizeLimit full(static_cast<rlim_t>(st.st_size) + 6);
    ASSERT_TRUE(full.ok());
    ldap_debug_printf(TRC_API, "second line\n");
  }
  ldap_debug_printf(TRC_API, "third line\n");
  std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 2u);
  const std::string prefix = "^\\d{3}:\\d{2}:\\d{2}:\\d{2} T" + std::to_string(GetCurrentThreadId()) + " ";
  const char* texts[] = {"first line", "third line"};
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(std::regex_match(l[i], std::regex(prefix + texts[i] + "$"))) << l[i];
}

// What an argument brings into a line (a DN, a filter, a server's or a
// file's text) can neither end the line and forge one of its own nor reach
// a terminal as a control; the format's own tabs and line breaks stay, and
// so do characters of any script.
TEST_F(TraceFile, arguments_stay_within_their_line_and_reach_no_terminal_raw) {
  ldap_debug_set_mask(1);
  struct Case {
    const char* arg;
    const char* shown;
  } cases[] = {
      {"cn=a\n123:00:00:00 T1 forged", "cn=a\\n123:00:00:00 T1 forged"},
      {"x\r\ty", "x\\r\\ty"},
      {"\x1b[2J\x07", "\\x1B[2J\\x07"},
      {"del\x7f", "del\\x7F"},
      {"csi\xc2\x9b" "31m", "csi\\xC2\\x9B31m"},          // U+009B as UTF-8
      {"ls\xe2\x80\xa8" "end", "ls\\xE2\\x80\\xA8end"},  // U+2028
      {"stray\x9b\xff", "stray\\x9B\\xFF"},                // no UTF-8 characters
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},  // kept as they are
  };
  for (const Case& c : cases) ldap_debug_printf(TRC_API, "\tvalue <%s>\n", c.arg);
  ldap_debug_printf(TRC_API, "char <%c> <%3c> cut <%.*s> wide <%5s>\n", '\n', '\x1b', 3, "ab\ncd", "\r");
  std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(l[i].ends_with(std::string("\tvalue <") + cases[i].shown + ">")) << l[i];
  EXPECT_TRUE(l.back().ends_with("char <\\n> <  \\x1B> cut <ab\\n> wide <    \\r>")) << l.back();
}

TEST_F(TraceFile, vprintf_with_null_list_prints_the_format_as_it_is) {
  ldap_debug_set_mask(0x8000);
  ldap_debug_vprintf(TRC_ERROR, "100%s literal\n", nullptr);
  EXPECT_NE(text().find("100%s literal\n"), std::string::npos);
}

TEST_F(TraceFile, dump_layout_with_title) {
  ldap_debug_dump("ABCDEFGHIJKLMNOPQRST", 20, "PDU");
  std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 8u);
  std::string t = std::string("T").append(std::to_string(GetCurrentThreadId())).append(":\t");
  std::string border = std::string("+").append(57, '-').append("+");
  EXPECT_EQ(l[0], t + border);
  EXPECT_EQ(l[1], t + "|" + std::string(27, ' ') + "PDU" + std::string(27, ' ') + "|");
  EXPECT_EQ(l[2], t + border);
  std::string heading = l[3].substr(t.size());
  ASSERT_EQ(heading.size(), 59u);
  EXPECT_EQ(heading.substr(0, 17), "|OSet| Address = ");
  EXPECT_EQ(heading.substr(25), "  Length = 0014 |     ASCII      |");
  EXPECT_EQ(l[4], t + border);
  EXPECT_EQ(l[5], t + "|0000|41424344 45464748 494A4B4C 4D4E4F50|ABCDEFGHIJKLMNOP|");
  EXPECT_EQ(l[6], t + "|0010|51525354                           |QRST            |");
  EXPECT_EQ(l[7], t + border);
}

TEST_F(TraceFile, dump_without_title_and_oversized_dump_show_heading_only) {
  const unsigned char bytes[] = {0x00, 0x5E, 0x7F, 0x20, 0x7E};
  ldap_debug_dump(bytes, 5, nullptr);
  std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 5u) << "no title line";
  EXPECT_NE(l[3].find("|0000|005E7F20 7E"), std::string::npos) << l[3];
  EXPECT_NE(l[3].find("|... ~           |"), std::string::npos) << "caret and controls print as dots: " << l[3];

  std::vector<char> big(40000, 'a');
  ldap_debug_dump(big.data(), static_cast<long>(big.size()), "");
  l = lines();
  ASSERT_EQ(l.size(), 8u) << "heading box only: border, heading, border";
  EXPECT_NE(l[6].find("Length = 9C40"), std::string::npos);
}

TEST_F(TraceFile, masked_dump_hides_password_values_and_bind_credentials) {
  struct Case {
    const char* name;
    std::vector<unsigned char> pdu;
    std::string hidden;  // must not show in the dump's ASCII column
  };
  auto bytes = [](std::initializer_list<std::string> parts) {
    std::vector<unsigned char> v;
    for (const std::string& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  std::vector<Case> cases = {
      {"modify value", bytes({"userpassword", std::string("\x31\x06\x04\x04", 4), "ab12"}), "ab12"},
      {"mixed case with punctuation",
       bytes({std::string("\x02\x01\x00", 3), "userPassword", std::string("\x31\x0b\x04\x09", 4), "s3-cr.t!x"}),
       "s3-cr"},
      {"second occurrence",
       bytes({"USERPASSWORD", std::string("\x31\x06\x04\x04", 4), "aaaa", "UserPassword",
              std::string("\x31\x06\x04\x04", 4), "zq9w"}),
       "zq9w"},
      {"simple bind",
       bytes({std::string("\x30\x1c\x02\x01\x01\x60\x17\x02\x01\x03\x04\x08", 12), "cn=admin",
              std::string("\x80\x08", 2), "Pa$$w0rd"}),
       "Pa$$"},
      {"sasl bind",
       bytes({std::string("\x30\x1d\x02\x01\x02\x60\x18\x02\x01\x03\x04\x00\xa3\x11\x04\x08", 16), "DIGEST-X",
              std::string("\x04\x05", 2), "k3y!z"}),
       "k3y!z"},
  };
  ldap_debug_set_mask(0x10);
  for (const Case& c : cases) {
    std::vector<unsigned char> original = c.pdu;
    ber_dump_masked(c.pdu.data(), static_cast<long>(c.pdu.size()));
    EXPECT_EQ(c.pdu, original) << c.name << ": the caller's bytes are unchanged";
    std::string all = text();
    std::string ascii;  // ASCII columns of the data lines, joined
    for (const std::string& l : lines()) {
      auto bar = l.rfind('|', l.size() - 2);
      if (l.find("|0") != std::string::npos && bar != std::string::npos) ascii += l.substr(bar + 1, 16);
    }
    EXPECT_EQ(ascii.find(c.hidden), std::string::npos) << c.name << "\n" << all;
    EXPECT_NE(ascii.find("xx"), std::string::npos) << c.name;
    ldap_debug_close();
    std::remove(path_.c_str());
    ASSERT_EQ(ldap_debug_set_file(path_.c_str()), 0);
  }
}

TEST(LdapMask, whole_value_is_masked_and_other_bytes_stay) {
  std::string pdu = std::string("\x04\x0cuserPassword\x31\x0a\x04\x08", 18) + "ab-cd.ef" + "cn";
  auto* b = reinterpret_cast<unsigned char*>(pdu.data());
  ldap_mask_secrets(b, pdu.size());
  EXPECT_EQ(pdu.substr(18), "xxxxxxxxcn");
  EXPECT_EQ(pdu.substr(2, 12), "userPassword");

  std::string text = "(userPassword=se-cret) (cn=bob)";
  ldap_mask_secrets(reinterpret_cast<unsigned char*>(text.data()), text.size());
  EXPECT_EQ(text, "(userPassword=xxxxxxx) (cn=bob)");

  std::string plain = std::string("\x04\x02", 2) + "cn" + std::string("\x31\x05\x04\x03", 4) + "bob";
  std::string before = plain;
  ldap_mask_secrets(reinterpret_cast<unsigned char*>(plain.data()), plain.size());
  EXPECT_EQ(plain, before);
}

TEST(LdapDebug, number_test_and_mask_from_text) {
  struct Case {
    const char* text;
    int number;
  } cases[] = {{"16", 1}, {"-5", 1}, {"0x10", 1}, {"", 0}, {"abc", 0}, {"1a", 0}, {"--1", 0}, {"0x", 1}};
  for (const Case& c : cases) EXPECT_EQ(ldap_debug_is_number(c.text), c.number) << c.text;
  EXPECT_EQ(ldap_debug_is_number(nullptr), 0);
  EXPECT_EQ(ldap_debug_set_mask_str("letters"), -1);
  EXPECT_EQ(ldap_debug_set_mask_str("65535"), 0);
  EXPECT_EQ(ldap_debug_get_mask(), 65535);
  int v = 3;
  ldap_debug_set_mask_ptr(&v);
  EXPECT_EQ(ldap_debug_get_mask(), 3);
  ldap_debug_set_mask(0);
}

TEST(LdapDebug, set_file_reports_errors_and_falls_back_to_stderr) {
  EXPECT_EQ(ldap_debug_set_file(nullptr), 22);
  EXPECT_EQ(ldap_debug_get_file(), nullptr);
  EXPECT_EQ(ldap_debug_set_file("stderr"), 0);
  EXPECT_EQ(ldap_debug_get_file(), nullptr);
  EXPECT_EQ(ldap_debug_set_file("/nonexistent-dir/x/trace.log"), ENOENT);
  EXPECT_EQ(ldap_debug_get_file(), nullptr);
}

TEST(LdapDebug, trace_file_is_private_and_never_anything_but_a_regular_file) {
  const std::string dir = ::testing::TempDir() + "ldap_trace_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // A new file holds DNs and filters: its owner's alone, whatever the umask.
  const std::string file = dir + "/trace.log";
  const mode_t old_mask = umask(022);
  ASSERT_EQ(ldap_debug_set_file(file.c_str()), 0);
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A FIFO (with or without a reader), a directory or a device is refused at
  // once, and the trace goes to standard error.
  const std::string fifo = dir + "/trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir, std::string("/dev/null")}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(ldap_debug_set_file(path.c_str()), 0) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
    EXPECT_EQ(ldap_debug_get_file(), nullptr) << path;
  }
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(ldap_debug_set_file(fifo.c_str()), EINVAL);
  close(reader);
  unlink(fifo.c_str());
  unlink(file.c_str());
  rmdir(dir.c_str());
}

// LDAP_DEBUG_FILE often names a file in /tmp. What another user placed
// under that name in advance must get no trace line: not a link into one of
// this user's files, not a file of theirs for them to read.
TEST(LdapDebug, trace_file_named_by_the_environment_is_never_one_placed_by_another) {
  const std::string dir = ::testing::TempDir() + "ldap_trace_planted_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  const std::string victim = dir + "/victim", link = dir + "/link.trc", foreign = dir + "/foreign.trc";
  std::ofstream(victim) << "precious\n";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  std::ofstream(foreign).flush();
  ASSERT_EQ(chmod(foreign.c_str(), 0666), 0);
  const bool can_give_away = chown(foreign.c_str(), 65534, 65534) == 0;
  struct Case {
    std::string path;
    std::string read_back;
    bool needs_other_owner;
  } cases[] = {{link, victim, false}, {foreign, foreign, true}};
  for (const Case& c : cases) {
    if (c.needs_other_owner && !can_give_away) continue;  // only root can make another's file
    setenv("LDAP_DEBUG_FILE", c.path.c_str(), 1);
    ldap_debug_open();
    ldap_debug_set_mask(1);
    ldap_debug_printf(TRC_API, "ldap_init: host=%s\n", "secret-host");
    ldap_debug_set_mask(0);
    EXPECT_EQ(ldap_debug_get_file(), nullptr) << c.path;
    ldap_debug_close();
    std::ifstream in(c.read_back);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("secret-host"), std::string::npos) << c.path;
  }
  unsetenv("LDAP_DEBUG_FILE");
  unlink(link.c_str());
  unlink(victim.c_str());
  unlink(foreign.c_str());
  rmdir(dir.c_str());
}

// One thread switches the trace file back and forth while another reads its
// name and writes through the unlocked writer: neither may touch a freed name
// or a closed file.
TEST_F(TraceFile, file_switches_race_neither_name_readers_nor_unlocked_writers) {
  const std::string a = path_ + ".a", b = path_ + ".b";
  std::atomic<bool> stop{false};
  std::atomic<int> odd{0};
  // Only a and b may show from here on, however late the reader first runs.
  ASSERT_EQ(ldap_debug_set_file(a.c_str()), 0);
  std::thread reader([&] {
    while (!stop.load()) {
      const char* n = ldap_debug_get_file();
      std::string name = n ? n : "";
      if (!name.empty() && name != a && name != b) ++odd;
      ldap_debug_write_unlocked("unlocked line\n");
    }
  });
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(ldap_debug_set_file((i % 2 ? a : b).c_str()), 0);
  stop = true;
  reader.join();
  EXPECT_EQ(odd.load(), 0);
  ldap_debug_close();
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST(LdapDebug, open_reads_the_environment) {
  setenv("LDAP_DEBUG", "letters", 1);
  unsetenv("LDAP_DEBUG_FILE");
  ldap_debug_open();
  EXPECT_EQ(ldap_debug_get_mask(), 0);
  setenv("LDAP_DEBUG", "16", 1);
  ldap_debug_open();
  EXPECT_EQ(ldap_debug_get_mask(), 16);
  EXPECT_EQ(ldap_debug_from_env(), 1);
  unsetenv("LDAP_DEBUG");
  ldap_debug_set_mask(0);
}

// A mask written past the range of int is held at its end, through both
// the environment and the call, never wrapped into other categories.
TEST(LdapDebug, masks_past_the_range_of_int_are_held_at_its_ends) {
  struct Case {
    const char* text;
    int mask;
  } cases[] = {{"2147483647", INT_MAX},
               {"2147483648", INT_MAX},
               {"99999999999", INT_MAX},
               {"99999999999999999999999", INT_MAX},
               {"-2147483649", INT_MIN},
               {"-99999999999999999999999", INT_MIN},
               {"0x10", 0}};
  unsetenv("LDAP_DEBUG_FILE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ldap_debug_set_mask(5);
    EXPECT_EQ(ldap_debug_set_mask_str(c.text), 0);
    EXPECT_EQ(ldap_debug_get_mask(), c.mask);
    ldap_debug_set_mask(5);
    setenv("LDAP_DEBUG", c.text, 1);
    ldap_debug_open();
    EXPECT_EQ(ldap_debug_get_mask(), c.mask);
  }
  unsetenv("LDAP_DEBUG");
  ldap_debug_set_mask(0);
}

// Last: turning time stamps off cannot be undone in the process.
TEST_F(TraceFile, zz_time_stamps_go_off_only_for_exact_FALSE) {
  setenv("LDAP_DEBUG_TIME", "false", 1);
  ldap_debug_init();  // the first call also reads LDAP_DEBUG (unset: mask 0)
  ldap_debug_set_mask(1);
  ldap_debug_printf(TRC_API, "first line\n");
  setenv("LDAP_DEBUG_TIME", "FALSE", 1);
  ldap_debug_init();
  ldap_debug_printf(TRC_API, "second line\n");
  unsetenv("LDAP_DEBUG_TIME");
  std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(std::regex_match(l[0], std::regex("^\\d{3}:\\d{2}:\\d{2}:\\d{2} T\\d+ first line$"))) << l[0];
  EXPECT_TRUE(std::regex_match(l[1], std::regex("^T\\d+ second line$"))) << l[1];
}

}  // namespace
