/*
 * Checks the Win32-style calls that describe the process and the machine: environment variables,
 * computer name, version record, program path and clocks. Results are compared with what the POSIX
 * calls report where there is an equivalent. Much of the rest pins down how each call reports
 * lengths and short buffers, because they differ in whether the terminating NUL is counted.
 */
#include "win/sysinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Sets the same variables before each test and removes them afterwards, since the environment
// belongs to the whole process and changes would leak into later tests. Setting a variable to
// nullptr removes it, so VYD_T_NONE is sure to be unknown.
class Env : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariable("VYD_T_A", "alpha");
    SetEnvironmentVariable("VYD_T_Path", "C:\\x");
    SetEnvironmentVariable("VYD_T_EMPTY", "");
    SetEnvironmentVariable("VYD_T_NONE", nullptr);
  }
  void TearDown() override {
    for (const char* n : {"VYD_T_A", "VYD_T_Path", "VYD_T_EMPTY"}) SetEnvironmentVariable(n, nullptr);
  }
};

TEST_F(Env, expand_environment_strings_cases) {
  // An unknown name is kept as text, but its closing percent sign can still open the next name. In
  // "%VYD_T_NONE%VYD_T_A%" the second percent sign opens VYD_T_A, which gives "%VYD_T_NONE"
  // followed by "alpha".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"%VYD_T_A%", "alpha"},
      {"x%VYD_T_A%y%VYD_T_A%z", "xalphayalphaz"},
      {"%vyd_t_path%\\bin", "C:\\x\\bin"},  // names are case-insensitive
      {"%VYD_T_NONE%", "%VYD_T_NONE%"},   // unknown: left as written
      {"%VYD_T_NONE%VYD_T_A%", "%VYD_T_NONEalpha"},
      {"[%VYD_T_EMPTY%]", "[]"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[128];
    DWORD n = ExpandEnvironmentStrings(c.in, buf, sizeof buf);
    // The returned length includes the NUL, so an empty result gives 1.
    EXPECT_EQ(n, std::strlen(c.out) + 1);
    EXPECT_STREQ(buf, c.out);
  }
}

TEST_F(Env, expand_reports_the_size_needed_when_the_buffer_is_short) {
  char small[4] = "zzz";
  // "alpha!" is six characters plus the NUL, so 7 is returned whether the buffer is short, absent
  // or exactly right.
  EXPECT_EQ(ExpandEnvironmentStrings("%VYD_T_A%!", small, sizeof small), 7u);
  EXPECT_EQ(ExpandEnvironmentStrings("%VYD_T_A%!", nullptr, 0), 7u);
  char exact[7];
  EXPECT_EQ(ExpandEnvironmentStrings("%VYD_T_A%!", exact, sizeof exact), 7u);
  EXPECT_STREQ(exact, "alpha!");
}

TEST_F(Env, get_and_set_environment_variable) {
  char buf[6];
  // On success the NUL is not counted, but a short buffer returns the size needed with it, so a
  // result larger than the buffer means failure.
  EXPECT_EQ(GetEnvironmentVariable("VYD_T_A", buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "alpha");
  EXPECT_EQ(GetEnvironmentVariable("VYD_T_A", buf, 5), 6u);  // needs 6 with the NUL
  EXPECT_EQ(GetEnvironmentVariable("VYD_T_NONE", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  // A name cannot contain an equals sign, which separates name and value in the environment.
  EXPECT_FALSE(SetEnvironmentVariable("A=B", "x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetEnvironmentVariable("", "x"));
  {
    std::string value = "temporary";
    ASSERT_TRUE(SetEnvironmentVariable("VYD_T_A", value.c_str()));
    value.assign("overwritten");  // the environment keeps its own copy
  }
  // Read through getenv to show that the change reaches the process's real environment.
  EXPECT_STREQ(getenv("VYD_T_A"), "temporary");
  ASSERT_TRUE(SetEnvironmentVariable("VYD_T_A", nullptr));
  EXPECT_EQ(getenv("VYD_T_A"), nullptr);
}

TEST(SysInfo, computer_name_is_the_short_upper_case_host_name) {
  char host[256] = {};
  // The array is zeroed and its last byte withheld, so the name is terminated even if it is cut
  // off.
  gethostname(host, sizeof host - 1);
  std::string expect(host);
  // Without a dot, find returns npos and the whole name is kept.
  expect = expect.substr(0, expect.find('.')).substr(0, MAX_COMPUTERNAME_LENGTH);
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : expect) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerName(name, &size));
  // On success the size becomes the length without the NUL; on failure, below, it is the size
  // needed with it.
  EXPECT_EQ(size, expect.size());
  EXPECT_EQ(std::string(name), expect);

  DWORD tiny = 1;
  EXPECT_FALSE(GetComputerName(name, &tiny));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(tiny, expect.size() + 1);
}

TEST(SysInfo, version_record_is_windows_nt_like) {
  OSVERSIONINFOEXA ex{};
  // The size field tells the call which of the two record layouts it was given, so it must be set
  // first.
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionEx(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(ex.dwMajorVersion, 10u);
  EXPECT_GT(ex.dwBuildNumber, 0u);
  // rfind with position 0 tests only whether the text starts with this prefix.
  EXPECT_EQ(std::string(ex.szCSDVersion).rfind("Linux ", 0), 0u);
  EXPECT_EQ(ex.wProductType, VER_NT_SERVER);

  OSVERSIONINFOA plain{};
  plain.dwOSVersionInfoSize = sizeof plain;
  EXPECT_TRUE(GetVersionExA(&plain));
  EXPECT_EQ(plain.dwBuildNumber, ex.dwBuildNumber);
  plain.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionEx(&plain));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(SysInfo, module_file_name_is_this_program) {
  char path[4096];
  DWORD n = GetModuleFileName(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(n, std::strlen(path));
  // Depends on the name of the test binary, so renaming that means changing this too.
  EXPECT_NE(std::string(path).find("platform_win_sysinfo_test"), std::string::npos);
  char short_buf[5];
  // A short buffer gets a cut-off but terminated path: four characters and the NUL, with the full
  // buffer size returned.
  EXPECT_EQ(GetModuleFileName(nullptr, short_buf, sizeof short_buf), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::strlen(short_buf), 4u);
  EXPECT_EQ(GetModuleFileName(reinterpret_cast<HMODULE>(0x10), path, sizeof path), 0u);
}

TEST(SysInfo, system_info_and_clocks) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  EXPECT_GE(si.dwNumberOfProcessors, 1u);
  EXPECT_GE(si.dwPageSize, 4096u);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // The two halves form one count of 100 ns units. Subtracting the offset to the Unix epoch and
  // dividing by ten million units per second gives Unix seconds, compared with a tolerance of two.
  uint64_t units = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  int64_t unix_seconds = static_cast<int64_t>((units - 116444736000000000ull) / 10000000);
  EXPECT_NEAR(static_cast<double>(unix_seconds), static_cast<double>(time(nullptr)), 2.0);
  ULONGLONG a = GetTickCount64();
  EXPECT_GE(GetTickCount64(), a);
}

}  // namespace
