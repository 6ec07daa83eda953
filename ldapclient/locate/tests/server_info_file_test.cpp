/*
 * Runs the server list reader, writer and selector on real files and checks the linked lists and
 * text that come out. Apart from the DN filter table, the tests share a fixture that makes a
 * scratch directory with one list path in it and removes the directory afterwards. Data goes both
 * ways: text written by hand is parsed into records, and records built in memory are saved and
 * parsed again, so the two halves check each other. Lists are held by a smart pointer from the
 * moment they are returned, because a failed ASSERT leaves the test at once.
 */
#include "locate/server_info_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "locate/server_list.h"
#include "runtime/ldap_debug.h"

namespace {

// Tests hand over only the head of a list, and the records linked behind it go with it. A
// unique_ptr does not call its deleter for a null pointer, so a failed read needs no special care.
struct ListFree {
  void operator()(ServerInfo* l) const { ldap_server_free_list(l); }
};
using List = std::unique_ptr<ServerInfo, ListFree>;

class ServerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. Tests within one process
    // reuse the same name, which works because TearDown removes the directory before the next
    // SetUp.
    dir_ = ::testing::TempDir() + "server_file_" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    path_ = dir_ + "/servers.conf";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and a read
  // that follows sees the whole text. Earlier content is cut off, not appended to.
  void write(const std::string& text) { std::ofstream(path_) << text; }
  int read(List* out) {
    // Starts from a pointer that is neither null nor valid, so that a read which forgot to set its
    // output could not pass for one that returned null. server_file_read must therefore store a
    // result on failure too, or the List would try to free address 1.
    ServerInfo* raw = reinterpret_cast<ServerInfo*>(1);
    int rc = server_file_read(path_.c_str(), &raw);
    out->reset(raw);
    return rc;
  }
  std::string dir_, path_;
};

TEST_F(ServerFile, reads_every_field_and_defaults) {
  // Comments and blank lines come before the expiration time as well as between servers, so both
  // places must skip them. The three servers give all eleven fields, only the three required ones,
  // and a row that stops after the weight.
  write("# comment\n   \n  # indented comment\n0\n"
        "ldap.sales example.com full.example.com 1 20 1636 2 2 \"o=A \\\"q\\\" \\\\ \\x\" \"vendor\" \"\"\n"
        "\t# between servers\n"
        "ldap example.com min.example.com\n"
        "ldap example.com part.example.com 3 5\n");
  List l;
  ASSERT_EQ(read(&l), 0);
  const ServerInfo* a = l.get();
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->service, "ldap.sales");
  EXPECT_STREQ(a->domain, "example.com");
  EXPECT_STREQ(a->host, "full.example.com");
  EXPECT_EQ(a->priority, 1);
  EXPECT_EQ(a->weight, 20);
  EXPECT_EQ(a->port, 1636);
  EXPECT_EQ(a->replica, 2);
  EXPECT_EQ(a->sec_flag, 2);
  EXPECT_STREQ(a->suffix, "o=A \"q\" \\ \\x");  // a backslash before another character stays
  EXPECT_STREQ(a->vendor, "vendor");
  // A quoted empty text reads as null, the same as a column left out, so callers have one form of
  // "absent" to test for.
  EXPECT_EQ(a->info, nullptr);
  const ServerInfo* b = a->next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->prev, a);
  EXPECT_EQ(b->port, 389);
  EXPECT_EQ(b->priority, 0);
  EXPECT_EQ(b->weight, 0);
  EXPECT_EQ(b->suffix, nullptr);
  const ServerInfo* c = b->next;
  ASSERT_NE(c, nullptr);
  // Columns are filled from the left: "3 5" sets priority and weight, and the port after them
  // still gets its default of 389 rather than 0.
  EXPECT_EQ(c->priority, 3);
  EXPECT_EQ(c->weight, 5);
  EXPECT_EQ(c->port, 389);
  EXPECT_EQ(c->next, nullptr);
}

TEST_F(ServerFile, first_line_is_the_expiration_time) {
  struct Case {
    std::string text;
    int rc;
    std::size_t count;
  } cases[] = {
      {"1\nldap d h\n", LDAP_DNS_CONF_FILE_ERROR, 0},                 // long expired
      {"0\nldap d h\n", 0, 1},                                        // never expires
      {"99999999999\nldap d h\n", 0, 1},                              // far ahead
      {"ldap d first\nldap d second\n", 0, 1},                        // a server line taken as the time
      {"# only comments\n", 0, 0},
  };
  // A time of 1 lies in the past, so the file fails as a whole even though its server line is
  // good. 99999999999 does not fit in 32 bits, so a time cut to that width would be another
  // number. A file of nothing but comments is an empty list, not an error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    List l;
    EXPECT_EQ(read(&l), c.rc);
    EXPECT_EQ(server_list_length(l.get()), c.count);
    // rfind with position 0 is a starts-with test. In that case the first server line was used up
    // as the time, so the one record left must be the second.
    if (c.count == 1 && c.text.rfind("ldap d first", 0) == 0) {
      EXPECT_STREQ(l->host, "second");
    }
  }
}

TEST_F(ServerFile, invalid_files_fail_with_nothing_kept) {
  // The line is well formed apart from its length: the quotes close and the numbers are in range.
  // Only the limit on line length can make it fail.
  const std::string long_line = "0\nldap d h 0 0 389 0 0 \"" + std::string(2000, 'x') + "\"\n";
  const char* cases[] = {
      "0\nldap d h 0 0 389\nldap d\n",     // a required word missing
      "0\nldap d h 1x\n",                  // not a number
      "0\nldap d h 0 0 70000\n",           // more than a port can hold
      "0\nldap d h 0 0 389 1 1 o=A\n",     // unquoted suffix
      "0\nldap d h 0 0 389 1 1 \"o=A\n",   // no closing quote
      "0\nldap d h 3 \"o=A\"\n",          // a text where a number belongs
  };
  for (const std::string& text : {std::string(cases[0]), std::string(cases[1]), std::string(cases[2]),
                                  std::string(cases[3]), std::string(cases[4]), std::string(cases[5]), long_line}) {
    SCOPED_TRACE(text.substr(0, 60));
    write(text);
    List l;
    // In the first case a good server line comes before the bad one, so a null list shows that
    // records already parsed are dropped as well.
    EXPECT_EQ(read(&l), LDAP_DNS_CONF_FILE_ERROR);
    EXPECT_EQ(l.get(), nullptr);
  }
  List l;
  ServerInfo* raw = nullptr;
  // A file that cannot be opened gives the same code as one that cannot be parsed, and again
  // leaves no list.
  EXPECT_EQ(server_file_read((dir_ + "/absent.conf").c_str(), &raw), LDAP_DNS_CONF_FILE_ERROR);
  EXPECT_EQ(raw, nullptr);
}

// The file is anybody's text: the line that makes it invalid is traced as
// one line of its own, its controls escaped.
TEST_F(ServerFile, invalid_line_is_traced_as_one_escaped_line) {
  const std::string trace = dir_ + "/trace.log";
  ASSERT_EQ(ldap_debug_set_file(trace.c_str()), 0);
  ldap_debug_set_mask(0x8000);
  // The suffix has no closing quote, which makes the line invalid. It holds an escape character, a
  // bell and a carriage return in mid-line, each of which could disturb a terminal or fake a
  // second trace line.
  write("0\nldap d h 0 0 389 1 1 \"o=\x1b]0;title\x07\rfake\r\n");
  List l;
  EXPECT_EQ(read(&l), LDAP_DNS_CONF_FILE_ERROR);
  // The mask and the trace file belong to the whole process. Clearing the mask keeps later tests
  // from tracing, and closing the file before it is read makes sure that the text has arrived
  // there.
  ldap_debug_set_mask(0);
  ldap_debug_close();
  std::ifstream in(trace);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The carriage return in mid-line shows up as \r, while the one just before the line feed counts
  // as part of the line end and is gone. Other controls become \x and two upper-case hex digits.
  const std::string line = "ldapdns: invalid line in configuration file: ldap d h 0 0 389 1 1 \"o=\\x1B]0;title\\x07\\rfake\n";
  // Only the end is compared, which leaves room for a prefix. The count of line feeds then proves
  // that nothing else was traced and that the text did not split.
  EXPECT_TRUE(text.ends_with(line)) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(ServerFile, save_then_read_gives_the_same_servers) {
  ServerInfo* list = nullptr;
  ServerInfo* last = nullptr;
  // The first suffix holds both characters that the writer must escape, the quote and the
  // backslash. The second is null, to follow an absent text through the file and back.
  const char* suffixes[] = {"o=\"Quoted\" \\ Corp", nullptr};
  for (int i = 0; i < 2; ++i) {
    ServerInfo* r = server_info_new();
    ASSERT_NE(r, nullptr);
    std::string host = std::string("h").append(std::to_string(i)).append(".example.com");
    server_info_set_text(&r->host, host.c_str());
    server_info_set_text(&r->service, "ldap");
    server_info_set_text(&r->domain, "example.com");
    server_info_set_text(&r->suffix, suffixes[i]);
    server_info_set_text(&r->info, i ? "second" : nullptr);
    r->priority = static_cast<std::uint16_t>(i);
    r->weight = 7;
    r->port = static_cast<std::uint16_t>(i ? 0 : 636);  // a port of 0 is written as 0
    r->replica = 1;
    r->sec_flag = i ? 1 : 2;
    server_list_push_back(&list, &last, r);
  }
  List src(list);
  // Neither a nor b exists yet, so the save has to make the missing directories on the way.
  const std::string nested = dir_ + "/a/b/servers.conf";
  ASSERT_EQ(ldap_server_cache_save(nested.c_str(), 3600, list), 0);
  ServerInfo* raw = nullptr;
  ASSERT_EQ(server_file_read(nested.c_str(), &raw), 0);
  List back(raw);
  const ServerInfo* a = list;
  const ServerInfo* b = raw;
  // Both lists are walked in step, and the loop stops at the end of the shorter one. The two null
  // checks after it are what prove the lengths equal.
  for (; a && b; a = a->next, b = b->next) {
    EXPECT_STREQ(a->host, b->host);
    EXPECT_STREQ(a->service, b->service);
    EXPECT_STREQ(a->domain, b->domain);
    // A null suffix is written as "" and read back as null. EXPECT_STREQ takes two nulls as equal
    // but not a null and an empty string, so the difference would show.
    EXPECT_STREQ(a->suffix, b->suffix);
    EXPECT_EQ(b->vendor, nullptr);
    EXPECT_STREQ(a->info, b->info);
    EXPECT_EQ(a->priority, b->priority);
    EXPECT_EQ(a->weight, b->weight);
    EXPECT_EQ(a->port, b->port);
    EXPECT_EQ(a->replica, b->replica);
    EXPECT_EQ(a->sec_flag, b->sec_flag);
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);

  // The written text: header, expiration time ahead, one line per server.
  std::ifstream in(nested);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("# LDAP configuration file.\n", 0), 0u);
  EXPECT_NE(text.find("ldap example.com h0.example.com 0 7 636 1 2 \"o=\\\"Quoted\\\" \\\\ Corp\" \"\" \"\"\n"),
            std::string::npos);
  // A lifetime of 0 is written as a plain 0 and not added to the present time, which would give a
  // file that expires at once.
  ASSERT_EQ(ldap_server_cache_save(nested.c_str(), 0, list), 0);
  std::ifstream in0(nested);
  std::string text0((std::istreambuf_iterator<char>(in0)), std::istreambuf_iterator<char>());
  EXPECT_NE(text0.find("A value of 0 indicates that the file will not expire.\n0\n"), std::string::npos);
}

TEST_F(ServerFile, save_fails_where_no_file_can_be_made) {
  write("0\n");  // a file where a directory is needed
  EXPECT_EQ(ldap_server_cache_save((path_ + "/sub/servers.conf").c_str(), 0, nullptr), LDAP_LOCATE_LOCAL_ERROR);
  if (access("/dev/full", W_OK) == 0) {  // a full disk shows at the close
    EXPECT_EQ(ldap_server_cache_save("/dev/full", 0, nullptr), LDAP_LOCATE_LOCAL_ERROR);
  }
}

// A save into a shared directory: whatever lay under the name before (a
// file others may write, a link to one with set-id bits) lends the new list
// no write access for others, who would send every bind to a server of
// their choosing; a link is replaced, and the file it named stays as it was.
TEST_F(ServerFile, saved_list_is_never_writable_by_others_whatever_lay_under_its_name) {
  const std::string elsewhere = dir_ + "/elsewhere";
  std::ofstream(elsewhere) << "0\n";
  ASSERT_EQ(chmod(elsewhere.c_str(), 04777), 0);
  // An existing file keeps its mode less the write bit for others: 0666 becomes 0664, and 0640 has
  // no such bit to lose. Behind a link the mode is that of a new file, 0644, and not the 04777 of
  // the target.
  struct Case {
    const char* what;
    mode_t before;  // 0: a link to `elsewhere`
    mode_t after;
  } cases[] = {{"file 0666", 0666, 0664}, {"file 0640", 0640, 0640}, {"link", 0, 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the name itself. If it is a link, the target stays for the next case.
    std::filesystem::remove(path_);
    if (c.before) {
      write("0\n");
      // The mode is set by hand because the umask may have taken bits away when the file was
      // created.
      ASSERT_EQ(chmod(path_.c_str(), c.before), 0);
    } else {
      ASSERT_EQ(symlink(elsewhere.c_str(), path_.c_str()), 0);
    }
    ASSERT_EQ(ldap_server_cache_save(path_.c_str(), 0, nullptr), 0);
    struct stat st {};
    // lstat looks at the name and does not follow it, so a link that survived the save would fail
    // the regular file check.
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.after);
  }
  struct stat st {};
  ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
  // Two bytes are the "0" and line feed written at the start. A list saved through the link would
  // be longer, as it begins with a header.
  EXPECT_EQ(st.st_size, 2);
}

// One server record for a list to save.
ServerInfo* server(const char* host, const char* info = nullptr) {
  ServerInfo* r = server_info_new();
  server_info_set_text(&r->host, host);
  server_info_set_text(&r->service, "ldap");
  server_info_set_text(&r->domain, "example.com");
  server_info_set_text(&r->info, info);
  r->port = 389;
  return r;
}

TEST_F(ServerFile, save_refuses_servers_that_would_not_read_back_and_keeps_the_old_file) {
  ServerInfo* good = server("good.example.com");
  List keep(good);
  ASSERT_EQ(ldap_server_cache_save(path_.c_str(), 0, good), 0);
  struct Case {
    const char* what;
    void (*spoil)(ServerInfo*);
  } cases[] = {
      // A line feed in a text would add a server line nobody located.
      {"line feed in info", [](ServerInfo* r) { server_info_set_text(&r->info, "x\"\nldap example.com evil.example.com"); }},
      {"line feed in suffix", [](ServerInfo* r) { server_info_set_text(&r->suffix, "o=a\n0"); }},
      {"blank in host", [](ServerInfo* r) { server_info_set_text(&r->host, "a b"); }},
      {"no service", [](ServerInfo* r) { server_info_set_text(&r->service, nullptr); }},
      {"empty domain", [](ServerInfo* r) { server_info_set_text(&r->domain, ""); }},
      {"negative replica", [](ServerInfo* r) { r->replica = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerInfo* bad = server("bad.example.com");
    c.spoil(bad);
    // A good server goes ahead of the spoiled one, so a writer that checked records only as it
    // wrote them would already have output when it met the bad one. The links are set by hand in
    // both directions, and the owner of the head then frees both records.
    ServerInfo* head = server_info_copy(good);
    head->next = bad;
    bad->prev = head;
    List owned(head);
    EXPECT_EQ(ldap_server_cache_save(path_.c_str(), 0, head), LDAP_LOCATE_LOCAL_ERROR);
    List back;
    ASSERT_EQ(read(&back), 0);
    ASSERT_NE(back.get(), nullptr);
    EXPECT_STREQ(back->host, "good.example.com");
    EXPECT_EQ(back->next, nullptr);
  }
  // A lifetime past the end of time never expires (it must not wrap round
  // to a time already past).
  ASSERT_EQ(ldap_server_cache_save(path_.c_str(), static_cast<unsigned long>(-1), good), 0);
  List back;
  EXPECT_EQ(read(&back), 0);
  EXPECT_NE(back.get(), nullptr);
  // Nothing is left behind beside the file.
  std::size_t files = 0;
  // Each regular file adds 1, so a temporary file left by any of the saves, refused or not, would
  // raise the count to 2.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(ServerFile, concurrent_saves_and_reads_see_whole_files) {
  // Two writers save lists of different lengths while a reader reads: each
  // read gives one whole list, never an empty, cut or mixed file.
  auto make = [](const char* prefix, int n) {
    ServerInfo* head = nullptr;
    ServerInfo* last = nullptr;
    for (int i = 0; i < n; ++i) {
      std::string host = std::string(prefix) + std::to_string(i) + ".example.com";
      host.append(200, 'x');  // long lines: a save takes several writes
      server_list_push_back(&head, &last, server(host.c_str(), "some information about this server"));
    }
    return List(head);
  };
  List a = make("a", 40), b = make("b", 3);
  // A file has to be there before the threads start, or the first read could fail merely because
  // no save had finished.
  ASSERT_EQ(ldap_server_cache_save(path_.c_str(), 0, a.get()), 0);
  std::atomic<bool> stop{false};
  auto writer = [&](const ServerInfo* l) {
    while (!stop) ASSERT_EQ(ldap_server_cache_save(path_.c_str(), 3600, l), 0);
  };
  std::thread w1(writer, a.get()), w2(writer, b.get());
  // Failures are counted and checked after the joins. An ASSERT in the loop would leave the test
  // with both threads still joinable, and destroying those ends the process.
  int bad = 0;
  for (int i = 0; i < 400; ++i) {
    List got;
    int rc = read(&got);
    std::size_t n = server_list_length(got.get());
    // The lengths 40 and 3 tell the two lists apart, so any other count means a read saw part of a
    // file or a mixture.
    if (rc != 0 || (n != 40 && n != 3)) ++bad;
  }
  stop = true;
  w1.join();
  w2.join();
  EXPECT_EQ(bad, 0);
}

TEST_F(ServerFile, select_matches_key_and_domain_without_case_and_by_filter) {
  // The first two servers match in key and domain, and the file has them in the wrong order of
  // priority. The other two each differ in one half only, so a selector that compared just the key
  // or just the domain would return too many.
  write("0\n"
        "LDAP.Sales Example.COM a.example.com 1\n"
        "ldap.sales example.com b.example.com 0 0 389 0 0 \"ou=x,o=acme\"\n"
        "ldap example.com c.example.com 0\n"
        "ldap.sales other.com d.other.com 0\n");
  List l;
  ASSERT_EQ(read(&l), 0);
  ServerInfo* results = nullptr;
  ASSERT_EQ(server_file_select(l.get(), "ldap.sales", "example.com", nullptr, &results), 0);
  List r(results);
  ASSERT_EQ(server_list_length(results), 2u);
  EXPECT_STREQ(results->host, "b.example.com");  // priority 0 first
  EXPECT_STREQ(results->next->host, "a.example.com");
  EXPECT_NE(results, l.get());  // copies, not the file's records

  ServerInfo* filtered = nullptr;
  // Only b has a suffix, and its rightmost part equals the filter apart from case. Server a has
  // none, and a record without a suffix does not pass a filter.
  ASSERT_EQ(server_file_select(l.get(), "ldap.sales", "example.com", "O=ACME", &filtered), 0);
  List f(filtered);
  ASSERT_EQ(server_list_length(filtered), 1u);
  EXPECT_STREQ(filtered->host, "b.example.com");

  ServerInfo* none = nullptr;
  EXPECT_EQ(server_file_select(l.get(), "ldap", "other.com", nullptr, &none), LDAP_DNS_NO_SERVERS);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ServerFile, long_lists_are_ordered_by_priority_keeping_file_order) {
  // Thousands of servers: by ascending priority, records of one priority in
  // the order of the file (weight 0 keeps it), and the weighted ones of a
  // priority all present.
  std::string text = "0\n";
  constexpr int kLines = 6000;
  for (int i = 0; i < kLines; ++i) {
    const int prio = 2 - i % 3;
    const int weight = i % 3 == 0 ? 1 + i % 7 : 0;
    text += "ldap big.test h" + std::to_string(i) + " " + std::to_string(prio) + " " + std::to_string(weight) + "\n";
  }
  write(text);
  List l;
  ASSERT_EQ(read(&l), 0);
  ServerInfo* picked = nullptr;
  ASSERT_EQ(server_file_select(l.get(), "ldap", "big.test", nullptr, &picked), 0);
  List p(picked);
  ASSERT_EQ(server_list_length(picked), static_cast<std::size_t>(kLines));
  int last_prio = -1, last_index = -1, weighted = 0;
  for (const ServerInfo* r = picked; r; r = r->next) {
    ASSERT_GE(r->priority, last_prio);
    const int index = std::stoi(std::string(r->host + 1));
    // File order holds only within one priority, so the comparison starts afresh when the priority
    // changes.
    if (r->priority != last_prio) last_index = -1;
    if (r->weight == 0) {
      EXPECT_GT(index, last_index) << r->host;
      last_index = index;
    } else {
      ++weighted;
    }
    last_prio = r->priority;
    if (r->next) {
      ASSERT_EQ(r->next->prev, r);
    }
  }
  // One line in three carries a weight, which makes 2000. Their order is left open, so they are
  // only counted.
  EXPECT_EQ(weighted, kLines / 3);
}

TEST(DnFilter, compares_rdns_from_the_right) {
  struct Case {
    const char* filter;
    const char* suffix;
    bool match;
  } cases[] = {
      {nullptr, nullptr, true},
      {nullptr, "o=a", true},
      {"o=a", nullptr, false},
      {"o=Acme,c=US", "ou=People , O=ACME,  c=us", true},
      {"o=Acme,c=US", "c=US", false},
      {"o=Acme,c=US", "o=Other,c=US", false},
      {"c=US", "o=Acme,c=US", true},
      {"o=Acme,c=US", "o=Acme,c=US", true},
  };
  // The filter must be used up from the right, while parts left over in the suffix do no harm:
  // "o=Acme,c=US" accepts an extra ou in front, but "c=US" alone is too short for it. Case and
  // blanks around the commas do not count. A null filter accepts everything, even a null suffix.
  for (const Case& c : cases)
    EXPECT_EQ(dn_filter_matches(c.filter, c.suffix), c.match) << (c.filter ? c.filter : "null") << " / "
                                                              << (c.suffix ? c.suffix : "null");
}

}  // namespace
