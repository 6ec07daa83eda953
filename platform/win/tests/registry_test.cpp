/*
 * Feeds .reg text into the registry store and checks what the Reg calls give back: values,
 * listings, statuses and the file a save writes. One store serves the whole process, so each test
 * loads its own content first and resets the store at the end. A load replaces the store and ends
 * the handles opened on the old one; tests that save and load therefore open their keys again. The
 * Registry fixture works on a shared seed text, while the RegistryFile tests bring their own and
 * mostly look at files.
 */
#include "win/registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// One sample of each form the parser has to take: the default value "@", escaped quotes and
// backslashes, hex data running over two lines, the short root name HKLM, a section under an
// unknown root, and a key that is made and then deleted by a "[-" section. The sub-keys stand out
// of alphabetical order on purpose, so that a sorted listing cannot come from the file.
const char kSeed[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; the agent's keys\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\VYD]\r\n"
    "@=\"default text\"\r\n"
    "\"Path\"=\"C:\\\\Program Files\\\\VYD\"\r\n"
    "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
    "\"Count\"=dword:0000000a\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  ff\r\n"
    "\"Home\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n"
    "\"Readable\"=expand:\"%TMP%\\\\x\"\r\n"
    "\"dir\\\\sub\"=\"backslash name\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\VYD\\Environment]\r\n"
    "\"A\"=\"1\"\r\n"
    "[HKLM\\SOFTWARE\\Morvish\\VYD\\Beta]\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\VYD\\alpha]\r\n"
    "[HKEY_NOWHERE\\Ignored]\r\n"
    "\"x\"=\"y\"\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n";

// Gives each test a freshly loaded seed and key_, a handle opened for reading on its main key. The
// path is spelled in another case than in the seed, so the set-up itself relies on look-ups that
// ignore case.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    win::registry_load_text(kSeed);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\MORVISH\\vyd", 0, KEY_READ, &key_), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    win::registry_reset();
  }
  // A test that loads another store sets this to null before it ends, as the handle went with the
  // old store and TearDown would otherwise pass it on.
  HKEY key_ = nullptr;
};

// Text sizes count the ending zero: "default text" has 12 letters and 13 bytes. A null name asks
// for the "@" value. Numbers are stored low byte first, so 0000000a becomes 0a 00 00 00. The 14
// bytes of hex(2) hold two-byte characters and come back as the 7 bytes of %HOME% and its zero.
TEST_F(Registry, values_parse_to_their_types_and_bytes) {
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {nullptr, REG_SZ, std::string("default text", 13)},
      {"path", REG_SZ, std::string("C:\\Program Files\\VYD", 21)},
      {"Quote", REG_SZ, std::string("say \"hi\"", 9)},
      {"Count", REG_DWORD, std::string("\x0a\0\0\0", 4)},
      {"Blob", REG_BINARY, std::string("\x01\x02\xff", 3)},
      {"Home", REG_EXPAND_SZ, std::string("%HOME%", 7)},
      {"Readable", REG_EXPAND_SZ, std::string("%TMP%\\x", 8)},
      {"DIR\\sub", REG_SZ, std::string("backslash name", 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(default)");
    DWORD type = 0, size = 0;
    // Without a buffer the call only reports type and size. The second call then gets a buffer of
    // exactly that size, which must be enough.
    ASSERT_EQ(RegQueryValueEx(key_, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);  // size query
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.bytes.size());
    std::vector<BYTE> buf(size);
    ASSERT_EQ(RegQueryValueEx(key_, c.name, nullptr, &type, buf.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), c.bytes);
  }
}

TEST_F(Registry, statuses_of_the_query_and_open_calls) {
  BYTE small[4];
  DWORD size = sizeof small;
  // The value needs 21 bytes and the buffer has 4. The call fails but puts 21 into size, so a
  // caller can allocate that much and ask again.
  EXPECT_EQ(RegQueryValueEx(key_, "Path", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 21u);
  // Needed again because the call before left 21 here, more than the buffer holds.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(key_, "Missing", nullptr, nullptr, small, &size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size is refused, as the call could not know how much it may write.
  EXPECT_EQ(RegQueryValueEx(key_, "Path", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);

  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // The section under the unknown root must be dropped, not placed under another root.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Ignored", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(reinterpret_cast<HKEY>(0x1234), "x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  ASSERT_EQ(RegOpenKeyEx(key_, "ENVIRONMENT", 0, KEY_READ, &k), ERROR_SUCCESS);  // relative
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // A handle that was closed is no longer known, so closing it twice is reported.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &k), ERROR_SUCCESS);  // root again
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // Closing a predefined root succeeds and has no effect on it: later calls go on using the same
  // root.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

// The default value comes first with an empty name because it stands first in the seed. The index
// runs until the call reports that no items are left.
TEST_F(Registry, value_enumeration_in_file_order_ends_with_no_more_items) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[64];
    DWORD chars = sizeof name, size = 0, type = 0;
    LONG rc = RegEnumValue(key_, i, name, &chars, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    // On the way in chars is the room in the buffer with the ending zero; on the way out it is the
    // length of the name without it.
    EXPECT_EQ(chars, std::string(name).size());
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"", "Path", "Quote", "Count", "Blob", "Home", "Readable", "dir\\sub"}));

  // "Path" needs five characters with its zero, and there is room for three.
  char name[3];
  DWORD chars = sizeof name;
  EXPECT_EQ(RegEnumValue(key_, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char big[32];
  BYTE data[2];
  DWORD size = sizeof data;
  chars = sizeof big;
  // Here the name fits but the data does not, 21 bytes against 2. The status is the same, and size
  // again tells how much is needed.
  EXPECT_EQ(RegEnumValue(key_, 1, big, &chars, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 21u);
}

// The seed has Environment, Beta, alpha. Sorting by plain byte values would put alpha last, as
// capitals come before small letters.
TEST_F(Registry, subkeys_enumerate_alphabetically_ignoring_case) {
  std::vector<std::string> names;
  char name[64];
  DWORD chars = sizeof name;
  for (DWORD i = 0; RegEnumKeyEx(key_, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
    names.push_back(name);
    // The call has replaced chars with the length of the name. Left at 5 after "alpha", it would
    // be too small for "Environment".
    chars = sizeof name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Environment"}));
  // The loop above stops at any failure, so the status at index 3 is checked by itself.
  EXPECT_EQ(RegEnumKeyEx(key_, 3, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, writes_create_replace_and_delete_and_survive_a_save) {
  HKEY k = nullptr;
  DWORD disposition = 0;
  HKEY writable = nullptr;  // key_ is read-only: making keys below it is refused
  // A null sub-key name opens the same key again, here with more rights.
  ASSERT_EQ(RegOpenKeyEx(key_, nullptr, 0, KEY_ALL_ACCESS, &writable), ERROR_SUCCESS);
  // Both levels are made in one call, and the disposition tells that the key is new.
  ASSERT_EQ(RegCreateKeyEx(writable, "New\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition),
            ERROR_SUCCESS);
  RegCloseKey(writable);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  DWORD v = 0x12345678;
  // Backslash and quotes have to be escaped in the file, so this text shows whether saving and
  // loading undo each other.
  const char text[] = "a\\b \"q\"";
  EXPECT_EQ(RegSetValueEx(k, "Num", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(k, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(k, "Exp", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("%P%"), 4), ERROR_SUCCESS);
  // Names ignore case, so this writes to the value "Num" again. In the same way "TEXT" deletes
  // "Text" below, and the second delete finds nothing.
  EXPECT_EQ(RegSetValueEx(k, "num", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(k, "TEXT"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(k, "Text"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegSetValueEx(k, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  RegCloseKey(k);
  // Works on the read-only key_ because "New" exists already: the right to create is needed only
  // when something is made.
  ASSERT_EQ(RegCreateKeyEx(key_, "new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // The dots are an ordinary name here, not a step up to the parent key.
  EXPECT_EQ(RegDeleteKey(k, "..\\New"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
  // Opening for reading does not by itself prevent a delete, as the test of a deleted key shows,
  // so the refusal comes from "Deep" below it.
  EXPECT_EQ(RegDeleteKey(key_, "New"), ERROR_ACCESS_DENIED);  // still has a sub-key

  std::string path = ::testing::TempDir() + "win_registry_save.reg";
  ASSERT_TRUE(win::registry_save(path));
  // The load replaces the store with what the file holds, so all values read from here on have
  // been through the file.
  ASSERT_TRUE(win::registry_load(path));
  std::remove(path.c_str());
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morvish\\VYD\\New\\Deep", 0, KEY_READ, &k), ERROR_SUCCESS);
  char buf[64];
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(RegQueryValueEx(k, "Text", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(buf, text);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k, "Exp", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_STREQ(buf, "%P%");
  DWORD n = 0;
  size = sizeof n;
  ASSERT_EQ(RegQueryValueEx(k, "NUM", nullptr, &type, reinterpret_cast<BYTE*>(&n), &size), ERROR_SUCCESS);
  EXPECT_EQ(n, v);
  RegCloseKey(k);
  // The old handle belonged to the store that the load replaced.
  EXPECT_EQ(RegQueryValueEx(key_, "Path", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  key_ = nullptr;
}

// A handle can do what it was opened for and no more, as on Windows: a
// caller that opens for reading and then writes must fail here too.
TEST_F(Registry, a_handle_does_only_what_its_access_rights_allow) {
  const DWORD v = 7;
  // Each of these small functions makes one call on the handle it is given and returns the status,
  // so the table below can list one expected status per call.
  auto set = [&](HKEY k) { return RegSetValueEx(k, "New", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4); };
  auto query = [](HKEY k) {
    DWORD size = 0;
    return RegQueryValueEx(k, "Path", nullptr, nullptr, nullptr, &size);
  };
  auto enum_value = [](HKEY k) {
    char name[32];
    DWORD chars = sizeof name;
    return RegEnumValue(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
  };
  auto enum_key = [](HKEY k) {
    char name[32];
    DWORD chars = sizeof name;
    return RegEnumKeyEx(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
  };
  auto remove = [](HKEY k) { return RegDeleteValue(k, "Path"); };
  auto create = [](HKEY k) {
    HKEY sub = nullptr;
    LONG rc = RegCreateKeyEx(k, "Made", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr);
    if (sub) RegCloseKey(sub);
    return rc;
  };
  auto open_existing = [](HKEY k) {  // opening an existing key makes nothing
    HKEY sub = nullptr;
    LONG rc = RegCreateKeyEx(k, "alpha", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr);
    if (sub) RegCloseKey(sub);
    return rc;
  };
  const LONG ok = ERROR_SUCCESS, no = ERROR_ACCESS_DENIED;
  // Each row gives the rights and the statuses in the order in which the calls are made. "set
  // only" differs from "write" in one column, as KEY_WRITE also holds the right to create
  // sub-keys; "query only" may not list sub-keys. Opening an existing key through the create call
  // works in each row, even with no rights at all.
  struct Case {
    const char* what;
    REGSAM access;
    LONG query, enum_value, enum_key, set, remove, create, open_existing;
  } cases[] = {
      {"read", KEY_READ, ok, ok, ok, no, no, no, ok},
      {"query only", KEY_QUERY_VALUE, ok, ok, no, no, no, no, ok},
      {"write", KEY_WRITE, no, no, no, ok, ok, ok, ok},
      {"set only", KEY_SET_VALUE, no, no, no, ok, ok, no, ok},
      {"nothing", 0, no, no, no, no, no, no, ok},
      {"generic read", GENERIC_READ, ok, ok, ok, no, no, no, ok},
      {"generic write", GENERIC_WRITE, no, no, no, ok, ok, ok, ok},
      {"all", KEY_ALL_ACCESS, ok, ok, ok, ok, ok, ok, ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loaded anew for each row, since a row that may write deletes "Path" and makes "Made". The
    // first load also ends key_.
    win::registry_load_text(kSeed);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morvish\\VYD", 0, c.access, &k), ERROR_SUCCESS);
    EXPECT_EQ(query(k), c.query);
    EXPECT_EQ(enum_value(k), c.enum_value);
    EXPECT_EQ(enum_key(k), c.enum_key);
    EXPECT_EQ(set(k), c.set);
    EXPECT_EQ(remove(k), c.remove);
    EXPECT_EQ(create(k), c.create);
    EXPECT_EQ(open_existing(k), c.open_existing);
    RegCloseKey(k);
    // What a refused call would have changed is still as it was.
    HKEY all = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morvish\\VYD", 0, KEY_ALL_ACCESS, &all), ERROR_SUCCESS);
    // "Path" must still be there exactly when the delete was refused. The line below checks "Made"
    // the same way: it exists exactly when creating was allowed.
    EXPECT_EQ(query(all) == ok, c.remove != ok);
    HKEY made = nullptr;
    EXPECT_EQ(RegOpenKeyEx(all, "Made", 0, KEY_READ, &made) == ok, c.create == ok);
    if (made) RegCloseKey(made);
    RegCloseKey(all);
  }
  // Predefined roots carry every right.
  EXPECT_EQ(set(HKEY_CURRENT_USER), ok);
  // The root has no value named "Path". Not found, rather than access denied, shows that the check
  // of rights was passed.
  EXPECT_EQ(query(HKEY_LOCAL_MACHINE), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  key_ = nullptr;  // belonged to the store the loads replaced
}

// The handle outlives its key. Calls on it say that the key was deleted, which a caller can tell
// from a missing value (file not found) and from a handle that was closed (invalid handle).
TEST_F(Registry, handle_to_a_deleted_key_reports_key_deleted) {
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(key_, "alpha", 0, KEY_READ, &k), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKey(key_, "Alpha"), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(k, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  RegCloseKey(k);
}

// Reads the bytes unchanged, without translating line ends. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A byte that is no valid UTF-8 is replaced by U+FFFD, the bytes EF BF BD, on its way through the
// file. The second save must equal the first: once replaced, the text no longer changes.
TEST(RegistryFile, text_that_is_not_utf8_keeps_its_other_bytes_and_saves_the_same_file_again) {
  win::registry_load_text("[HKEY_CURRENT_USER\\T]\r\n");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "T", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  // The literal is split because a \x escape takes all hex digits that follow, and b, c and d are
  // hex digits.
  const char stray[] = "a\xC3" "bcd";             // a lead byte without its continuation
  const char multi[] = "x\xFFy\0\xE2\x82z\0\0";     // a bad byte, a cut sequence
  const char lines[] = "one\r\ntwo";             // a line break inside a text
  ASSERT_EQ(RegSetValueEx(k, "Stray", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(stray), sizeof stray),
            ERROR_SUCCESS);
  // The array ends with one zero more than the list needs, so the size leaves it out: 9 bytes are
  // stored.
  ASSERT_EQ(RegSetValueEx(k, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi - 1),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, "Lines", 0, REG_SZ, reinterpret_cast<const BYTE*>(lines), sizeof lines),
            ERROR_SUCCESS);
  RegCloseKey(k);
  std::string first = ::testing::TempDir() + "win_registry_bad_utf8_1.reg";
  std::string second = ::testing::TempDir() + "win_registry_bad_utf8_2.reg";
  ASSERT_TRUE(win::registry_save(first));
  ASSERT_TRUE(win::registry_load(first));
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "T", 0, KEY_READ, &k), ERROR_SUCCESS);
  char buf[64];
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(RegQueryValueEx(k, "Stray", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  // Six bytes went in, and one of them became three, which makes eight.
  EXPECT_EQ(std::string(buf, size), std::string("a\xEF\xBF\xBD" "bcd", 8)) << "only the bad byte is replaced";
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k, "Multi", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  // The cut sequence E2 82 counts as one fault and gives one replacement, not two. The 9 bytes
  // become 12, and the zeros between and after the texts stay in place.
  EXPECT_EQ(std::string(buf, size), std::string("x\xEF\xBF\xBDy\0\xEF\xBF\xBDz\0\0", 12));
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k, "Lines", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  // The text with a line break must come back as plain REG_SZ, whatever form the file uses to hold
  // it.
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(buf, lines);
  RegCloseKey(k);
  ASSERT_TRUE(win::registry_save(second));
  EXPECT_EQ(ReadFile(second), ReadFile(first));
  std::remove(first.c_str());
  std::remove(second.c_str());
  win::registry_reset();
}

TEST(RegistryFile, utf16_export_and_the_environment_variable_file) {
  // Regedit writes UTF-16LE with a byte-order mark.
  std::string text = "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\K]\r\n\"N\"=\"v\xC3\xA9\"\r\n";
  std::string utf16 = "\xFF\xFE";
  // Widens the text to two bytes per character, low byte first. Plain characters just gain a zero;
  // the letter made of C3 A9 becomes E9 00, and the extra step of i passes over its second byte.
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xC3) {  // the one non-ASCII letter: e-acute
      utf16 += '\xE9';
      utf16 += '\0';
      ++i;
      continue;
    }
    utf16 += static_cast<char>(c);
    utf16 += '\0';
  }
  std::string path = ::testing::TempDir() + "win_registry_utf16.reg";
  {
    std::ofstream f(path, std::ios::binary);
    f << utf16;
  }
  ASSERT_TRUE(win::registry_load(path));
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "k", 0, KEY_READ, &k), ERROR_SUCCESS);
  char buf[16];
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k, "N", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  // The single UTF-16 character must come back as the two bytes it has in UTF-8.
  EXPECT_STREQ(buf, "v\xC3\xA9");
  RegCloseKey(k);
  std::remove(path.c_str());
  EXPECT_FALSE(win::registry_load(path));  // gone: empty store
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "k", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  win::registry_reset();
}

// Threads 0 and 2 read while 1 and 3 write the numbers 0 to 299, each thread through a handle of
// its own. A read that mixed two writes could exceed the range: the high byte of 256 with the low
// byte of 255 would give 511.
TEST(RegistryFile, concurrent_readers_and_writers_stay_consistent) {
  win::registry_load_text("[HKEY_LOCAL_MACHINE\\S]\n\"v\"=dword:00000000\n");
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([t] {
      HKEY k = nullptr;
      RegOpenKeyEx(HKEY_LOCAL_MACHINE, "S", 0, KEY_ALL_ACCESS, &k);
      for (DWORD i = 0; i < 300; ++i) {
        if (t % 2) {
          RegSetValueEx(k, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
        } else {
          DWORD v = 0, size = 4;
          EXPECT_EQ(RegQueryValueEx(k, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
          EXPECT_LT(v, 300u);
        }
      }
      RegCloseKey(k);
    });
  // The threads must be finished before the store they use is reset.
  for (auto& t : ts) t.join();
  win::registry_reset();
}

}  // namespace

namespace {

// Opens, reads and closes in one go. The two bracketed results tell a missing key from a missing
// value. The buffer starts as zeros, so shorter data without an ending zero still forms a string;
// a value of more than 256 bytes also reads as "<no value>".
std::string QueryText(HKEY root, const char* path, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[256] = {};
  DWORD size = sizeof buf;
  LONG rc = RegQueryValueEx(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

// Only hexadecimal data continues on the next line: a broken text line that
// ends in a backslash and mentions "=hex" does not take the line after it.
TEST(RegistryFile, a_text_ending_in_a_backslash_never_takes_the_next_line) {
  // In the file the Dir line has no closing quote and ends in a backslash. It must be dropped by
  // itself: joined with the line after it, it would take "Next" along. The Bin value shows that
  // real hex data still continues.
  win::registry_load_text(
      "[HKEY_LOCAL_MACHINE\\S]\r\n"
      "\"Dir\"=\"C:\\\\x=hex\\\r\n"
      "\"Next\"=\"kept\"\r\n"
      "\"Bin\"=hex:01,\\\r\n"
      "  02\r\n");
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, "S", "Dir"), "<no value>");
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, "S", "Next"), "kept");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "S", 0, KEY_READ, &k), ERROR_SUCCESS);
  BYTE bin[4] = {};
  DWORD size = sizeof bin;
  EXPECT_EQ(RegQueryValueEx(k, "Bin", nullptr, nullptr, bin, &size), ERROR_SUCCESS);
  // One byte from each of the two lines.
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(bin[1], 2);
  RegCloseKey(k);
  win::registry_reset();
}

// A line break in a key or value name would end its line in the file and
// let the rest read back as a section of its own.
TEST(RegistryFile, names_with_line_breaks_are_refused_and_inject_nothing) {
  win::registry_load_text("[HKEY_LOCAL_MACHINE\\S]\r\n\"Keep\"=\"1\"\r\n");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "S", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  const BYTE data[] = "v";
  // The first two names would start a new section if they were written out as they are; the third
  // merely ends in a carriage return. All are refused, both as a value name and as a key name.
  for (const char* name : {"a\r\n[HKEY_LOCAL_MACHINE\\Evil]", "b\n[HKEY_LOCAL_MACHINE\\Evil]", "c\r"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RegSetValueEx(k, name, 0, REG_SZ, data, sizeof data), ERROR_INVALID_PARAMETER);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(k, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_INVALID_PARAMETER);
    if (sub) RegCloseKey(sub);
  }
  RegCloseKey(k);
  const std::string path = ::testing::TempDir() + "win_registry_names.reg";
  // Only the file could turn such a name into a section, so the store is saved and loaded before
  // looking for "Evil".
  ASSERT_TRUE(win::registry_save(path));
  ASSERT_TRUE(win::registry_load(path));
  HKEY evil = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Evil", 0, KEY_READ, &evil), ERROR_FILE_NOT_FOUND);
  // Shows that the save and the load did work, so "Evil" is not missing merely because the store
  // is empty.
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, "S", "Keep"), "1");
  std::remove(path.c_str());
  win::registry_reset();
}

// A registry file in a directory others can write: one they made writable
// for everybody before the first save does not stay so (anybody could
// then set the environment of every agent), and a link they planted under
// its name does not have the save replace the file it names.
TEST(RegistryFile, save_neither_keeps_write_access_for_others_nor_follows_their_link) {
  const std::string path = ::testing::TempDir() + "win_registry_shared.reg";
  const std::string victim = path + ".victim";
  std::remove(path.c_str());
  { std::ofstream(path) << "[HKEY_LOCAL_MACHINE\\Old]\r\n"; }
  // Set explicitly, because the umask would take bits away from a newly made file.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  win::registry_load_text("[HKEY_LOCAL_MACHINE\\New]\r\n\"V\"=\"n\"\r\n");
  ASSERT_TRUE(win::registry_save(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // From 0666 only the write bit for others is gone; owner and group keep theirs.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  std::remove(path.c_str());
  { std::ofstream(victim) << "precious\n"; }
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  // lchown changes the owner of the link itself and leaves the file it points to alone. Without
  // the privilege it fails, and the check is skipped.
  if (lchown(path.c_str(), 65534, 65534) == 0) {  // root only
    // The save must fail and leave the other file with its old content, neither written through
    // the link nor replaced.
    EXPECT_FALSE(win::registry_save(path));
    EXPECT_EQ(ReadFile(victim), "precious\n");
  }
  std::remove(path.c_str());
  std::remove(victim.c_str());
  win::registry_reset();
}

// A save replaces the file in one step: a process that is reading the file
// meanwhile reads the whole earlier file, never a cut one; the file keeps
// its permissions.
TEST(RegistryFile, save_replaces_the_file_whole_under_a_reader) {
  const std::string path = ::testing::TempDir() + "win_registry_replace.reg";
  // Long enough that a reader needs many reads to get through it, so a change made halfway would
  // show in what it sees.
  const std::string before = "[HKEY_LOCAL_MACHINE\\Old]\r\n\"V\"=\"" + std::string(100000, 'o') + "\"\r\n";
  { std::ofstream(path, std::ios::binary) << before; }
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Opened before the save and read after it. An open file stays readable when another takes over
  // its name, so the reader gets the old content to the end; a save that wrote into the same file
  // would show here.
  std::ifstream reader(path, std::ios::binary);
  ASSERT_TRUE(reader.good());
  win::registry_load_text("[HKEY_LOCAL_MACHINE\\New]\r\n\"V\"=\"n\"\r\n");
  ASSERT_TRUE(win::registry_save(path));
  // The extra parentheses keep this from being parsed as the declaration of a function.
  std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, before);
  // Opening the path anew leads to the new file, while the reader above still had the old one.
  EXPECT_NE(ReadFile(path).find("[HKEY_LOCAL_MACHINE\\New]"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The replacement is a new file, so the mode has to be carried over from the old one. 0640 gives
  // others no write access and stays whole.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::remove(path.c_str());
  win::registry_reset();
}

}  // namespace
