// The code-set library: names, alias and link files, the converter search,
// default converters and the UCS-2 text functions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "codeset/oby.h"
#include "runtime/ldap_env.h"

namespace fs = std::filesystem;

namespace {

std::string normalize(const char* name) {
  char out[128];
  oby_normalize_name(name, out, sizeof out);
  return out;
}

// A private OBYDIR with a copy of one converter file; the process works in
// an empty directory so no stray "aliases" file is found.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/obylibXXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ / "codeset");
    fs::copy_file(fs::path(HMV_CODESET_HOME) / "codeset" / "ISO88591", dir_ / "codeset" / "ISO88591");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    setenv("OBYDIR", dir_.c_str(), 1);
    unsetenv("OBY_CODESET");
    unsetenv("BINDIR");
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    oby_terminate();
  }
  void TearDown() override {
    oby_terminate();
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  fs::path dir_, old_cwd_;
};

TEST_F(Library, names_normalise_before_the_alias_lookup) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"iso-8859-1", "ISO88591"}, {"Shift_JIS", "SHIFTJIS"}, {"OS", "1252"},
               {"WIN", "1252"},            {"DOS", "437"},          {"VAN-1252", "1252"},
               {"van437", "437"},          {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.out) << c.in;
  EXPECT_EQ(oby_normalize_name("x", nullptr, 0), 1);
  char small[4];
  oby_normalize_name("ISO-8859-15", small, sizeof small);
  EXPECT_STREQ(small, "ISO");
  setenv("LANG", "C.UTF-8", 1);
  EXPECT_EQ(normalize("OS"), "65001");
  std::string longname(300, 'a');
  EXPECT_EQ(normalize(longname.c_str()).size(), 127u);
}

TEST_F(Library, alias_file_maps_normalised_names) {
  write(dir_ / "codeset" / "aliases", "# comment\nlatin1 NOPE\nLATIN1 ISO88591\n");
  EXPECT_EQ(normalize("Latin-1"), "ISO88591");
  OBYConverter* cv = oby_open("Latin-1");
  ASSERT_NE(cv, nullptr);
  EXPECT_STREQ(oby_name(cv), "ISO88591");
  EXPECT_EQ(cv->type, OBY_TYPE_SBCS);
  oby_close(cv);
  // The alias file in OBYDIR itself is the second place looked at.
  fs::remove(dir_ / "codeset" / "aliases");
  write(dir_ / "aliases", "L1 ISO88591\n");
  EXPECT_EQ(normalize("l1"), "ISO88591");
}

TEST_F(Library, link_files_are_followed_four_times) {
  write(dir_ / "codeset" / "LINK1", "ISO88591\r\n");
  OBYConverter* cv = oby_open("link1");
  ASSERT_NE(cv, nullptr);
  EXPECT_STREQ(oby_name(cv), "ISO88591");
  oby_close(cv);
  // LINKA -> LINKB -> ... : four links reach a table, five do not.
  const char* chain[] = {"C1", "C2", "C3", "C4", "C5", "C6"};
  for (int i = 0; i < 5; ++i) write(dir_ / "codeset" / chain[i], chain[i + 1]);
  write(dir_ / "codeset" / "C6", "ISO88591");
  EXPECT_EQ(oby_open("C1"), nullptr);  // six links
  cv = oby_open("C3");                 // four links
  ASSERT_NE(cv, nullptr);
  oby_close(cv);
  // A link never leads out of its directory.
  write(dir_ / "codeset" / "ESC", "../codeset/ISO88591");
  EXPECT_EQ(oby_open("ESC"), nullptr);
}

// A converter named by a path longer than the name area is no converter:
// cut to the area, the path would name another file (here a table placed
// where the cut ends).
TEST_F(Library, a_path_too_long_for_the_name_area_names_no_file) {
  const std::string prefix = (dir_ / "codeset").string() + "/";
  const std::string cut = prefix + std::string(127 - prefix.size(), 'T');  // what fits in 128 bytes
  fs::copy_file(dir_ / "codeset" / "ISO88591", cut);
  OBYConverter* cv = oby_open(cut.c_str());
  ASSERT_NE(cv, nullptr);
  oby_close(cv);
  EXPECT_EQ(oby_open((cut + "U").c_str()), nullptr);
}

TEST_F(Library, search_order_and_bindir) {
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "generic" / "codeset");
  fs::rename(dir_ / "codeset" / "ISO88591", dir_ / "generic" / "codeset" / "ISO88591");
  EXPECT_EQ(oby_open("ISO88591"), nullptr);
  setenv("BINDIR", (dir_ / "bin").c_str(), 1);
  OBYConverter* cv = oby_open("ISO-8859-1");
  ASSERT_NE(cv, nullptr);
  oby_close(cv);
  // A file that opens but is neither a table nor a link ends the search.
  write(dir_ / "ISO88591", "");
  EXPECT_EQ(oby_open("ISO88591"), nullptr);
}

// A FIFO or directory in place of an alias, table or link file is passed
// over at once (a FIFO would otherwise block the open until a writer came).
TEST_F(Library, fifos_and_directories_in_place_of_files_are_passed_over) {
  ASSERT_EQ(mkfifo((dir_ / "codeset" / "aliases").c_str(), 0600), 0);
  fs::create_directory(dir_ / "aliases");
  char out[128];
  EXPECT_EQ(oby_normalize_name("latin-1", out, sizeof out), 1);
  EXPECT_STREQ(out, "LATIN1");
  ASSERT_EQ(mkfifo((dir_ / "codeset" / "FIFO").c_str(), 0600), 0);
  fs::create_directory(dir_ / "codeset" / "DIRT");
  write(dir_ / "codeset" / "TOFIFO", "FIFO");
  for (const char* name : {"FIFO", "DIRT", "TOFIFO", "codeset/FIFO"}) EXPECT_EQ(oby_open(name), nullptr) << name;
  // The table behind a FIFO of its name in the first place is still found.
  fs::rename(dir_ / "codeset" / "ISO88591", dir_ / "ISO88591");
  ASSERT_EQ(mkfifo((dir_ / "codeset" / "ISO88591").c_str(), 0600), 0);
  OBYConverter* cv = oby_open("ISO-8859-1");
  ASSERT_NE(cv, nullptr);
  EXPECT_STREQ(oby_name(cv), "ISO88591");
  oby_close(cv);
}

TEST_F(Library, defaults_and_copies) {
  // No file for the ANSI code page: the plain converter is the default.
  EXPECT_EQ(oby_get_default()->type, OBY_TYPE_PLAIN);
  oby_terminate();
  setenv("OBY_CODESET", "iso-8859-1", 1);
  OBYConverter* d = oby_get_default();
  EXPECT_STREQ(oby_name(d), "ISO88591");
  std::size_t size = 0;
  ASSERT_NE(oby_table(nullptr, &size), nullptr);
  EXPECT_GE(size, OBY_MIN_TABLE_SIZE);
  OBYConverter* copy = oby_copy_converter(nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->table, d->table);
  EXPECT_EQ(copy->shared, 1);
  oby_close(copy);  // leaves the shared table alone
  EXPECT_STREQ(oby_name(nullptr), "ISO88591");
  oby_close(d);  // the plain converter takes its place
  EXPECT_EQ(oby_get_default()->type, OBY_TYPE_PLAIN);
  OBYConverter* utf8 = oby_open("utf-8");
  EXPECT_EQ(utf8->type, OBY_TYPE_UTF8);
  oby_close(utf8);  // built in: never freed
  EXPECT_EQ(oby_open("UTF8"), utf8);
}

TEST_F(Library, damaged_table_converts_without_reading_outside) {
  std::ifstream in(dir_ / "codeset" / "ISO88591", std::ios::binary);
  std::string img((std::istreambuf_iterator<char>(in)), {});
  img[48] = 2;  // claims double-byte; its rows point past the end
  img.resize(1800);
  write(dir_ / "codeset" / "BROKEN", img);
  OBYConverter* cv = oby_open("BROKEN");
  ASSERT_NE(cv, nullptr);
  char out[16];
  int n = oby_to_utf8(cv, "\xE9\xFF" "a", 3, out, sizeof out);
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), "??a");
  n = oby_from_utf8(cv, "\xC3\xA9", 2, out, sizeof out);
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), "?");
  oby_close(cv);
}

TEST_F(Library, environment_setters) {
  unsetenv("NLSPATH");
  EXPECT_STREQ(oby_get_nlspath(), "");
  oby_set_nlspath("/a/%N");
  EXPECT_EQ(oby_prepend_nlspath("/b/%N"), 0);
  EXPECT_STREQ(oby_get_nlspath(), "/b/%N;/a/%N");
  oby_set_dir("/somewhere");
  EXPECT_STREQ(oby_get_dir(), "/somewhere");
  EXPECT_STREQ(std::getenv("OBYDIR"), "/somewhere");
}

// Alias files, tables and links decide how every name is translated: one
// that another user owns or that others may write is passed over as if
// absent, the installation's own are read.
TEST_F(Library, files_another_user_could_have_written_are_not_read) {
  struct Case {
    const char* file;  // under codeset/, or "" for the table itself
    bool others_write;
  } cases[] = {{"aliases", true}, {"aliases", false}, {"", true}, {"", false}, {"LINK1", true}, {"LINK1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.others_write ? " writable by others" : " of another user"));
    oby_terminate();
    write(dir_ / "codeset" / "aliases", "LATIN1 ISO88591\n");
    write(dir_ / "codeset" / "LINK1", "ISO88591\n");
    fs::path victim = dir_ / "codeset" / (*c.file ? c.file : "ISO88591");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    ASSERT_EQ(chown(victim.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
    OBYConverter* cv = oby_open(*c.file == 'L' ? "LINK1" : "Latin-1");
    ASSERT_NE(cv, nullptr);  // all the installation's: read
    oby_close(cv);
    if (c.others_write) {
      ASSERT_EQ(chmod(victim.c_str(), 0666), 0);
    } else if (geteuid() == 0) {
      ASSERT_EQ(chown(victim.c_str(), 4321, static_cast<gid_t>(-1)), 0);
    } else {
      continue;  // only root can give a file to another user
    }
    oby_terminate();
    if (std::string(c.file) == "aliases") {
      EXPECT_EQ(normalize("Latin-1"), "LATIN1");
    }
    EXPECT_EQ(oby_open(*c.file == 'L' ? "LINK1" : "Latin-1"), nullptr);
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    ASSERT_EQ(chown(victim.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
  }
}

// Readers of OBYDIR take copies under the lock the library's writers hold:
// a setenv that adds a variable moves the array a bare getenv walks.
TEST_F(Library, directory_reads_do_not_walk_an_array_being_moved) {
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r)
    readers.emplace_back([&] {
      while (!done.load()) {
        if (std::string(oby_get_dir()) == dir_.string()) reads.fetch_add(1);
      }
    });
  while (reads.load() < 10) std::this_thread::yield();
  constexpr int kVariables = 1500;
  for (const char* end : {"=v", "="}) {
    for (int i = 0; i < kVariables; ++i) {
      ASSERT_EQ(ldap_putenv(("HMV_OBYLOCK_" + std::to_string(i) + end).c_str()), 0);
    }
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_STREQ(oby_get_dir(), dir_.c_str());
}

TEST(Ucs2, string_functions) {
  const uint16_t hello[] = {'h', 'e', 'l', 'l', 'o', 0};
  const uint16_t lo[] = {'l', 'o', 0}, el[] = {'e', 'l', 0}, xy[] = {'x', 'y', 0};
  EXPECT_EQ(oby_ucslen(hello), 5u);
  EXPECT_EQ(oby_ucsnlen(hello, 3), 3u);
  EXPECT_EQ(oby_ucschr(hello, 'l'), hello + 2);
  EXPECT_EQ(oby_ucsrchr(hello, 'l'), hello + 3);
  EXPECT_EQ(oby_ucschr(hello, 0), hello + 5);
  EXPECT_EQ(oby_ucspbrk(hello, lo), hello + 2);
  EXPECT_EQ(oby_ucspbrk(hello, xy), nullptr);
  EXPECT_EQ(oby_ucsspn(hello, std::begin({uint16_t('h'), uint16_t('e'), uint16_t(0)})), 2u);
  EXPECT_EQ(oby_ucscspn(hello, lo), 2u);
  EXPECT_EQ(oby_ucsstr(hello, lo), hello + 3);
  EXPECT_EQ(oby_ucsstr(hello, xy), nullptr);
  EXPECT_LT(oby_ucsncmp(el, lo, 2), 0);
  EXPECT_EQ(oby_ucsncmp(hello, hello, 9), 0);
  uint16_t buf[16];
  oby_ucscpy(buf, el);
  oby_ucscat(buf, lo);
  oby_ucsncat(buf, hello, 2);
  const uint16_t want[] = {'e', 'l', 'l', 'o', 'h', 'e', 0};
  EXPECT_EQ(oby_ucsncmp(buf, want, 16), 0);
  oby_ucsncpy(buf, lo, 5);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[4], 0);
  uint16_t text[] = {',', 'a', ',', ',', 'b', 'c', ',', 0};
  const uint16_t comma[] = {',', 0};
  uint16_t* t1 = oby_ucstok(text, comma);
  uint16_t* t2 = oby_ucstok(nullptr, comma);
  EXPECT_EQ(t1, text + 1);
  EXPECT_EQ(t2, text + 4);
  EXPECT_EQ(oby_ucslen(t2), 2u);
  EXPECT_EQ(oby_ucstok(nullptr, comma), nullptr);
}

}  // namespace
