// Trace lines that carry outside text (queue names, command texts, message
// data) stay one line each, and a trace file keeps to its size by rolling.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "juv/ras1.h"

RAS1_UNIT("LinesTest");

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The text after the line's prefix "(... LinesTest,N) ".
std::string Body(const std::string& line) {
  const std::size_t at = line.find(") ");
  return at == std::string::npos ? line : line.substr(at + 2);
}

class Ras1Lines : public ::testing::Test {
 protected:
  void SetUp() override {
    RAS1_CaptureStart();
    RAS1_CaptureReset();
  }
  void TearDown() override {
    RAS1_SetFileLimit(0);
    RAS1_SetOutput(nullptr);
    RAS1_CaptureStop();
    RAS1_CaptureReset();
  }
  // The one line a call wrote, without its prefix.
  static std::string Captured() {
    std::vector<std::string> lines = Lines(RAS1_CaptureText());
    RAS1_CaptureReset();
    EXPECT_EQ(lines.size(), 1u) << RAS1_CaptureText();
    return lines.empty() ? "" : Body(lines[0]);
  }
};

TEST_F(Ras1Lines, argument_text_cannot_end_the_line_or_reach_a_terminal) {
  struct Case {
    const char* what;
    const char* argument;
    const char* shown;
  } cases[] = {
      {"line feed forging a line", "APP.IN\n(2026-01-01 00:00:00.000-1:Log,1) forged",
       "APP.IN\\n(2026-01-01 00:00:00.000-1:Log,1) forged"},
      {"carriage return", "A\rB", "A\\rB"},
      {"tab of an argument", "A\tB", "A\\tB"},
      {"escape sequence", "\x1b[2J", "\\x1B[2J"},
      {"delete", "A\x7f", "A\\x7F"},
      {"C1 next-line", "A\xC2\x85" "B", "A\\xC2\\x85B"},
      {"line separator", "A\xE2\x80\xA8" "B", "A\\xE2\\x80\\xA8B"},
      {"byte that is no character", "A\xFF" "B\xC3", "A\\xFFB\\xC3"},
      {"characters of any script kept", "h\xC3\xA9 \xE6\x97\xA5", "h\xC3\xA9 \xE6\x97\xA5"},
      {"backslash kept as typed", "C:\\temp\\n", "C:\\temp\\n"},
  };
  for (const Case& c : cases) {
    RAS1_PRINTF("queue <%s>", c.argument);
    EXPECT_EQ(Captured(), std::string("queue <") + c.shown + ">") << c.what;
  }
  // %c and a counted %.*s field of a row (not terminated) go the same way.
  const char field[8] = {'Q', '\n', 'X', ' ', ' ', ' ', ' ', ' '};
  RAS1_PRINTF("\t\tqname=\"%.*s\" sep=%c", 8, field, '\n');
  EXPECT_EQ(Captured(), "\t\tqname=\"Q\\nX     \" sep=\\n");
}

TEST_F(Ras1Lines, the_format_is_kept_and_every_conversion_formats_as_printf_does) {
  // The format's own tabs and line breaks are the caller's and stay.
  RAS1_PRINTF("request for %s\n  QName(%s)", "ME", "APP.IN");
  EXPECT_EQ(RAS1_CaptureText().substr(RAS1_CaptureText().find(") ") + 2), "request for ME\n  QName(APP.IN)\n");
  RAS1_CaptureReset();

  char expected[256];
  const void* pointer = &expected;
  const char* text = "abcdef";
  std::snprintf(expected, sizeof expected,
                "%d|%5d|%-5d|%+d|%05d|%i|%hd|%hhu|%ld|%lld|%llu|%zu|%zd|%jd|%td|%x|%#X|%o|%u|%8.3f|%e|%G|%a|%Lf|"
                "%c|%5s|%-5s|%.3s|%*d|%-*s|%.*s|%p|%%|%s",
                -42, 42, 42, 42, 42, 7, static_cast<short>(-3), static_cast<unsigned char>(250), -123456789L,
                -9876543210LL, 18446744073709551615ULL, static_cast<std::size_t>(99), static_cast<ssize_t>(-99),
                static_cast<std::intmax_t>(-5), static_cast<std::ptrdiff_t>(-6), 0xbeefu, 0xbeefu, 8u,
                4000000000u, 3.14159, 1234.5, 0.000012, 1.0, static_cast<long double>(2.5), 'Z', "ab", "ab", text,
                6, 17, 4, "xy", 2, text, pointer, static_cast<const char*>(nullptr));
  RAS1_PRINTF("%d|%5d|%-5d|%+d|%05d|%i|%hd|%hhu|%ld|%lld|%llu|%zu|%zd|%jd|%td|%x|%#X|%o|%u|%8.3f|%e|%G|%a|%Lf|"
              "%c|%5s|%-5s|%.3s|%*d|%-*s|%.*s|%p|%%|%s",
              -42, 42, 42, 42, 42, 7, static_cast<short>(-3), static_cast<unsigned char>(250), -123456789L,
              -9876543210LL, 18446744073709551615ULL, static_cast<std::size_t>(99), static_cast<ssize_t>(-99),
              static_cast<std::intmax_t>(-5), static_cast<std::ptrdiff_t>(-6), 0xbeefu, 0xbeefu, 8u, 4000000000u,
              3.14159, 1234.5, 0.000012, 1.0, static_cast<long double>(2.5), 'Z', "ab", "ab", text, 6, 17, 4,
              "xy", 2, text, pointer, static_cast<const char*>(nullptr));
  EXPECT_EQ(Captured(), expected);
}

TEST_F(Ras1Lines, dump_title_is_escaped) {
  RAS1_DUMP("AB", 2, "message on Q\nforged");
  const std::vector<std::string> lines = Lines(RAS1_CaptureText());
  ASSERT_EQ(lines.size(), 2u) << RAS1_CaptureText();
  EXPECT_EQ(Body(lines[0]).rfind("message on Q\\nforged: 2 bytes at ", 0), 0u) << lines[0];
}

// Writes `count` lines "<tag> line <i> " padded to about 100 bytes, ending
// in "end", to the trace file.
void WriteLines(const char* tag, int count) {
  const std::string pad(60, 'x');
  for (int i = 0; i < count; ++i) RAS1_PRINTF("%s line %d %s end", tag, i, pad.c_str());
}

// Every line of the file is whole: one prefix, its text, the end marker.
void ExpectWholeLines(const std::string& path, std::size_t limit, int* count) {
  const std::string text = ReadAll(path);
  EXPECT_LE(text.size(), limit) << path;
  for (const std::string& line : Lines(text)) {
    EXPECT_EQ(line.rfind('('), 0u) << line;
    EXPECT_EQ(line.size() - line.rfind(" end"), 4u) << line;
    ++*count;
  }
}

TEST_F(Ras1Lines, trace_file_rolls_at_its_limit_and_keeps_the_newest_lines) {
  char dir[] = "/tmp/ras1_roll_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/trace.log", backup = path + ".1";
  RAS1_CaptureStop();
  ASSERT_TRUE(RAS1_SetOutput(path.c_str()));
  constexpr std::size_t kLimit = 4096;
  RAS1_SetFileLimit(kLimit);
  WriteLines("one", 300);  // about 40 KB: rolled several times
  int lines = 0;
  ExpectWholeLines(path, kLimit, &lines);
  ExpectWholeLines(backup, kLimit, &lines);
  // The backup was rolled when the next line no longer fitted.
  EXPECT_GT(ReadAll(backup).size(), kLimit - 256);
  EXPECT_GT(lines, 30);
  // The last line written is the last line of the current file, and the
  // backup ends with the line just before the current file's first one.
  const std::vector<std::string> current = Lines(ReadAll(path)), older = Lines(ReadAll(backup));
  ASSERT_FALSE(current.empty());
  ASSERT_FALSE(older.empty());
  EXPECT_NE(current.back().find(" line 299 "), std::string::npos) << current.back();
  const std::size_t first = std::stoul(Body(current.front()).substr(9));
  EXPECT_NE(older.back().find(" line " + std::to_string(first - 1) + " "), std::string::npos) << older.back();
  ASSERT_TRUE(RAS1_SetOutput(nullptr));
  for (const std::string& f : {path, backup}) std::remove(f.c_str());
  rmdir(dir);
}

// The launcher and the agent it starts share the trace variables, so two
// processes append to one file: a roll by one of them moves the other on to
// the new file too; neither writes into a file that was rolled away, and no
// line is cut or mixed with another.
TEST_F(Ras1Lines, two_processes_writing_one_trace_file_roll_it_together) {
  char dir[] = "/tmp/ras1_roll2_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/trace.log", backup = path + ".1";
  RAS1_CaptureStop();
  ASSERT_TRUE(RAS1_SetOutput(path.c_str()));
  constexpr std::size_t kLimit = 8192;
  RAS1_SetFileLimit(kLimit);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process of its own opens the file itself.
    if (!RAS1_SetOutput(path.c_str())) _exit(1);
    WriteLines("child", 400);
    _exit(0);
  }
  WriteLines("parent", 400);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A line the other writer appends after the roll may overshoot the limit
  // by the lines written meanwhile, never by a whole file.
  int lines = 0;
  ExpectWholeLines(path, kLimit + 4096, &lines);
  ExpectWholeLines(backup, kLimit + 4096, &lines);
  EXPECT_GT(ReadAll(backup).size(), kLimit - 256);
  EXPECT_GT(lines, 50);
  ASSERT_TRUE(RAS1_SetOutput(nullptr));
  for (const std::string& f : {path, backup}) std::remove(f.c_str());
  rmdir(dir);
}

}  // namespace
