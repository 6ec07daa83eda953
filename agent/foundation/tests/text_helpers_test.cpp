// Text helpers: the agent's comparison rule, string utilities, the two
// conversion primitives, machine names and the facts handed over by the
// configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "foundation/ConfigFacts.h"
#include "foundation/MachineInfo.h"
#include "foundation/MessageTranException.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaExceptionHandler.h"
#include "win/sysinfo.h"

namespace {

// Reduces a difference to -1, 0 or 1, so the table below fixes only the order of two texts and not
// the size of the result.
int Sign(int v) { return (v > 0) - (v < 0); }

// Case is ignored and the comparison stops where the shorter text ends, so "Q" equals "QUEUE" and
// an empty text equals everything. Such equality cannot be chained: "QMGR" and "QUEUE" both match
// "Q" yet differ from each other.
TEST(VYDstricmp, prefix_rule_and_case) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"queue", "QUEUE", 0}, {"Q", "QUEUE", 0},   {"QUEUE", "q", 0},    {"", "ANYTHING", 0},
      {"QMGR", "QUEUE", -1}, {"queuex", "QUEUEY", -1}, {"STARTMON", "startup", -1},
      {"b", "A", 1},         {"MaNaGeR", "manager", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Sign(VYDstricmp(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
  // The result is the difference of the first unlike characters, here 77 - 85 = -8.
  EXPECT_EQ(VYDstricmp("QMGR", "QUEUE"), 'M' - 'U');
}

TEST(StringUtilities, copy_trim_remove_replace) {
  char buf[8];
  // The size counts the terminator: 4 lets three characters through, and the returned pointer
  // stands on the NUL at buf + 3, where more text could be appended.
  char* end = VYDstrncpy(buf, "ABCDEF", 4);
  EXPECT_STREQ(buf, "ABC");
  EXPECT_EQ(end, buf + 3);
  end = VYDstrncpy(buf, "AB", sizeof buf);
  EXPECT_STREQ(buf, "AB");
  EXPECT_EQ(*end, '\0');
  // A size of 1 has room for the terminator alone, so the old "AB" is cleared and the end is the
  // start of the buffer.
  EXPECT_EQ(VYDstrncpy(buf, "X", 1), buf);
  EXPECT_STREQ(buf, "");

  struct Trim {
    const char* in;
    const char* out;
  } trims[] = {{"   ", ""}, {"AB  ", "AB"}, {" A B ", " A B"}, {"", ""}};
  for (const Trim& t : trims) {
    std::string s = t.in;
    VYDrtrim(s.data());
    EXPECT_STREQ(s.c_str(), t.out) << "[" << t.in << "]";
  }
  // Padding is stepped over a word at a time: texts and paddings on both
  // sides of word lengths, up to a full connection name.
  for (std::size_t text : {0, 1, 7, 8, 9, 16, 17}) {
    for (std::size_t pad : {0, 1, 7, 8, 9, 15, 16, 17, 263}) {
      std::string s = std::string(text, 'x') + std::string(pad, ' ');
      // Index 1 lies inside the text only when it is longer than two. In a shorter one the blank
      // would fall on its last character, changing the expected length, or beyond the text.
      if (text > 2) s[1] = ' ';  // a blank inside the text stays
      EXPECT_EQ(VYDTrimmedLength(s.data(), s.size()), text) << text << "+" << pad;
    }
  }
  // Only the first `length` bytes count.
  EXPECT_EQ(VYDTrimmedLength("AB  CD", 4), 2u);
  // The X sits just past the eight bytes given; a scan that looked one byte too far would answer 9
  // instead of 0.
  EXPECT_EQ(VYDTrimmedLength("        X", 8), 0u);
  // A terminated text, or a fixed-width field that need not be.
  EXPECT_EQ(VYDTrimmed("QM1   "), "QM1");
  // The NUL at index 4 ends the text before the width does, then the blank in front of it is
  // trimmed.
  EXPECT_EQ(VYDTrimmed("QM1 \0 X", 8), "QM1");
  // The X at index 6 is outside the five bytes and must not keep the blanks before it.
  EXPECT_EQ(VYDTrimmed("QM1   X", 5), "QM1");
  EXPECT_EQ(VYDTrimmed(nullptr), "");

  char text[] = " A B  C ";
  // Inner blanks go as well as outer ones. The text is closed up in place and the result points at
  // its new terminator.
  char* term = VYDremoveBlanks(text);
  EXPECT_STREQ(text, "ABC");
  EXPECT_EQ(term, text + 3);

  char r[] = "a,b,c";
  // The 3 is a length in characters, not a number of replacements: only "a,b" is looked at, so the
  // comma at index 3 stays.
  VYDreplaceChar(r, ',', ' ', 3);
  EXPECT_STREQ(r, "a b,c");
  VYDreplaceChar(nullptr, ',', ' ', 3);
}

// The cases agree with the lowest hexadecimal digit deciding: 273 (0x111) and 1 reverse the bytes,
// 546 (0x222) and 0 do not. 0x12 shows that a 1 in the next digit has no say.
TEST(Translate1, integers_by_encoding) {
  struct Case {
    std::int32_t encoding;
    std::uint32_t want;
  } cases[] = {{546, 0x01020304u}, {273, 0x04030201u}, {0, 0x01020304u}, {1, 0x04030201u}, {0x12, 0x01020304u}};
  for (const Case& c : cases) {
    std::int32_t v = 0x01020304;
    Translate1(&v, c.encoding);
    EXPECT_EQ(static_cast<std::uint32_t>(v), c.want) << c.encoding;
  }
}

// The connection's CCSID and the registered exception outlive a single case. A CCSID left at 500
// would stop the table case from converting that code page, and a leftover exception would break
// the NoException checks, hence the reset on both sides.
class Translate2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigFacts::Reset();
    TolvaExceptionHandler::Get()->InitSignals();
  }
  void TearDown() override {
    ConfigFacts::Reset();
    TolvaExceptionHandler::Get()->InitSignals();
  }
};

TEST_F(Translate2Test, ebcdic_code_pages_go_through_the_table) {
  for (int ccsid : {37, 273, 277, 278, 280, 284, 285, 297, 500, 871, 870}) {
    char text[] = "\xC1\xC2\x40\xF1";
    Translate2(text, 4, ccsid);
    EXPECT_EQ(std::string(text, 4), "AB 1") << ccsid;
  }
  TolvaExceptionHandler* h = TolvaExceptionHandler::Get();
  EXPECT_TRUE(h->NoException());
  // Several inputs may share an output: 0x40 and 0xFF both give a blank, so a converted text
  // cannot be turned back byte for byte.
  struct Byte {
    unsigned char in;
    char out;
  } table[] = {{0x00, '\0'}, {0x4B, '.'}, {0x60, '-'}, {0x6D, '_'}, {0x79, '`'}, {0x7D, '\''}, {0x7C, '@'},
               {0x81, 'a'},  {0x89, 'i'}, {0x91, 'j'}, {0x99, 'r'}, {0xA1, '~'},  {0xA2, 's'},  {0xA9, 'z'},
               {0xC0, '{'},  {0xD0, '}'}, {0xD1, 'J'}, {0xE0, '\\'}, {0xE2, 'S'}, {0xE9, 'Z'}, {0xF9, '9'},
               {0x4A, '['},  {0x5A, ']'}, {0x4F, '!'}, {0xFF, ' '}, {0x40, ' '}};
  for (const Byte& b : table) {
    char c = static_cast<char>(b.in);
    Translate2(&c, 1, 500);
    EXPECT_EQ(c, b.out) << std::hex << static_cast<int>(b.in);
  }
}

TEST_F(Translate2Test, ascii_family_utf8_and_the_connections_own_ccsid_are_untouched) {
  for (int ccsid : {437, 819, 850, 852, 860, 861, 865, 912, 1051, 1208}) {
    char text[] = "\xC1\xC2";
    Translate2(text, 2, ccsid);
    EXPECT_EQ(std::string(text, 2), "\xC1\xC2") << ccsid;
  }
  // Code page 500 is converted in the case above. Once it is the connection's own, the same bytes
  // must stay as they are instead of becoming "AB".
  ConfigFacts::SetConnectionCCSID(500);
  char text[] = "\xC1\xC2";
  Translate2(text, 2, 500);
  EXPECT_EQ(std::string(text, 2), "\xC1\xC2");
  EXPECT_TRUE(TolvaExceptionHandler::Get()->NoException());
}

TEST_F(Translate2Test, unknown_code_page_registers_translation_exception) {
  char text[] = "\xC1";
  Translate2(text, 1, 1252);
  EXPECT_EQ(text[0], '\xC1');
  TolvaExceptionHandler* h = TolvaExceptionHandler::Get();
  // Must stop the case on a mismatch, because the static_cast below is valid only for this
  // exception type.
  ASSERT_EQ(h->ExceptionType(), kMessageTranExceptionType);
  EXPECT_EQ(h->Inspect([](const TolvaException* e) { return static_cast<const MessageTranException*>(e)->CCSID(); }),
            1252);
  EXPECT_EQ(h->Facts().reason, 9002);
}

// The next case relies on this reset: it never sets the remote flag itself and needs it to be
// false.
class SystemNameTest : public ::testing::Test {
 protected:
  void TearDown() override { ConfigFacts::Reset(); }
};

TEST_F(SystemNameTest, remote_manager_reports_the_agent_name) {
  ConfigFacts::SetFirstManagerRemote(true);
  ConfigFacts::SetAgentName("REMOTEAGENT");
  char buf[16];
  // The filler shows that the whole buffer is written: 11 letters of the name, then 5 NULs up to
  // byte 16.
  std::memset(buf, '#', sizeof buf);
  GetSystemName(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string("REMOTEAGENT\0\0\0\0\0", 16));
  GetSystemName(buf, 6);
  EXPECT_EQ(std::string(buf, 6), "REMOTE") << "no terminator when the name fills the buffer";
}

TEST_F(SystemNameTest, local_manager_reports_the_computer_name) {
  char expected[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof expected;
  ASSERT_TRUE(GetComputerNameA(expected, &size));
  // Set only to prove that it is not used while the first manager is local.
  ConfigFacts::SetAgentName("IGNORED");
  char buf[32];
  std::memset(buf, '#', sizeof buf);
  GetSystemName(buf, sizeof buf);
  EXPECT_STREQ(buf, expected);
  EXPECT_EQ(buf[31], '\0');
}

TEST(InstallationFacts, this_platforms_forms) {
  // Buffers start with text in them, so a call that wrote nothing would fail the checks for an
  // empty result.
  char v[8] = "xx";
  GetZBVersionID(v, sizeof v);
  EXPECT_STREQ(v, "");
  char d[8] = "x", t[8] = "y";
  GetZBMStartDateTime(nullptr, d, t);
  EXPECT_STREQ(d, "");
  EXPECT_STREQ(t, "");
  EXPECT_EQ(GetZBMgrType(), 'N');
  std::int32_t platform = 0;
  GetZBMPlatform(&platform);
  EXPECT_EQ(platform, 11);
}

TEST(ConfigFacts, set_and_read_from_several_threads) {
  ConfigFacts::Reset();
  EXPECT_FALSE(ConfigFacts::FirstManagerRemote());
  EXPECT_EQ(ConfigFacts::AgentName(), "");
  EXPECT_EQ(ConfigFacts::ConnectionCCSID(), 0);
  std::thread writer([] {
    for (int i = 0; i < 500; ++i) {
      // Two names of unlike length make a half-written value visible as a mixture. The reader also
      // accepts an empty name, since it may run before the first write.
      ConfigFacts::SetAgentName(i % 2 ? "AGENT.ONE" : "AGENT.TWO.LONGER");
      ConfigFacts::SetConnectionCCSID(i % 2 ? 819 : 1208);
    }
  });
  for (int i = 0; i < 500; ++i) {
    std::string n = ConfigFacts::AgentName();
    EXPECT_TRUE(n.empty() || n == "AGENT.ONE" || n == "AGENT.TWO.LONGER") << n;
  }
  writer.join();
  // Names are cut at 32 characters: 40 go in, 32 come back.
  ConfigFacts::SetAgentName(std::string(40, 'N').c_str());
  EXPECT_EQ(ConfigFacts::AgentName(), std::string(32, 'N'));
  ConfigFacts::Reset();
}

}  // namespace
