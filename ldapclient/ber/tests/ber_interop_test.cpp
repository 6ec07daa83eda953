// Interoperability with OpenLDAP's liblber, run as a child process (its
// exported names would clash with ours in one process).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "ber_test_util.h"

namespace {

// The liblber peer as one child process for the whole suite, spoken to
// through pipes: one command line in, one answer line out.
class Peer {
 public:
  // The peer is started by the first call and shared by the later ones; it is stopped when the
  // program exits.
  static Peer& get() {
    static Peer peer;
    return peer;
  }
  std::string ask(const std::string& command) {
    // Matches no expected answer, so a pipe that could not be set up shows as a failed comparison.
    if (!in_ || !out_) return "NO PEER";
    std::fprintf(in_, "%s\n", command.c_str());
    // A stream on a pipe is fully buffered; without the flush the command would stay here and both
    // sides would wait for each other.
    std::fflush(in_);
    std::string line;
    char buf[4096];
    // A long answer comes in pieces of up to 4,095 characters and only a newline ends it. If the
    // peer exits, fgets returns null and the text so far is returned.
    while (std::fgets(buf, sizeof buf, out_)) {
      line += buf;
      if (!line.empty() && line.back() == '\n') break;
    }
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

 private:
  // On a pipe failure both streams stay null, which ask() checks.
  Peer() {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      // If the child kept its copy of this write end, it would never see the end of its input.
      close(to_child[1]);
      close(from_child[0]);
      execl(LBER_PEER_PATH, LBER_PEER_PATH, "serve", static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit skips the exit handlers and stream buffers copied from
      // the parent.
      _exit(127);
    }
    close(to_child[0]);
    // Once the parent's copy is closed, the child's exit gives end of file here instead of an
    // endless wait.
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
  }
  // The input must be closed before waiting: the peer runs until its input ends, so waiting first
  // would hang.
  ~Peer() {
    if (in_) std::fclose(in_);  // end of input ends the peer
    if (out_) std::fclose(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

std::string run_peer(const std::string& args) { return Peer::get().ask(args); }

// Takes out the blanks so that the hex is a single word of the command line.
std::string compact(const std::string& spaced) {
  std::string out;
  for (char c : spaced)
    if (c != ' ') out += c;
  return out;
}

// Our encodings of each case; the same letters for the FBER and the
// classic encoder (Printf is fber_printf or ber_printf).
template <class Printf>
int encode(const std::string& name, BerElement* ber, Printf pf) {
  // Letter t sets the tag of the element after it: 0x60 goes on the inner sequence and 0x80 on the
  // password.
  if (name == "bind")
    return pf(ber, "{it{ists}}", 5L, 0x60UL, 3L, "cn=admin,dc=example,dc=com", 0x80UL, "secret");
  if (name == "search") {
    const char* attrs[] = {"cn", "mail", nullptr};
    return pf(ber, "{it{seeiibt{ss}{v}}}", 7L, 0x63UL, "dc=example,dc=com", 2L, 3L, 1000L, 30L, 0, 0xA3UL, "cn",
              "bob", attrs);
  }
  // The values sit on both sides of the points where the shortest form gains an octet, such as 127
  // and 128 or -128 and -129, and at the ends of the 32-bit range.
  if (name == "ints") return pf(ber, "{iiiiiiii}", 0L, 127L, 128L, -1L, -128L, -129L, 2147483647L, -2147483648L);
  if (name == "entry") {
    // The second value has a zero byte inside, so it needs a counted berval; a C string would end
    // after "b".
    berval a{3, const_cast<char*>("a@x")}, b{3, const_cast<char*>("b\0y")};
    berval* vals[] = {&a, &b, nullptr};
    return pf(ber, "{it{s{{s[V]}}}}", 3L, 0x64UL, "cn=bob", "mail", vals);
  }
  if (name == "control") return pf(ber, "{sbo}", "1.2.840.113556.1.4.319", 1, "\x30\x05\x02\x01\x64\x04\x00", 7UL);
  // Ten bits: all of A5 and the top two of C0.
  if (name == "bits") return pf(ber, "{Bne}", "\xA5\xC0", 10UL, 4L);
  if (name == "long") {
    // The value starts with a zero byte, so its size has to be passed along. 300 is 01 2C in hex,
    // which takes two length octets.
    std::string v = long_value();
    return pf(ber, "{o}", v.data(), static_cast<unsigned long>(v.size()));
  }
  if (name == "nested") {
    // A list with no strings, so the inner sequence is empty.
    const char* none[] = {nullptr};
    return pf(ber, "{{v}s}", none, "abc");
  }
  if (name == "small_int") return pf(ber, "{i}", 5L);
  if (name == "int200") return pf(ber, "i", 200L);
  // An unknown name fails the caller's check for 0.
  return -1;
}

// Our decoding of each case, giving the peer's line for the same values.
template <class Scanf>
std::string decode(const std::string& name, BerElement* ber, Scanf sf) {
  if (name == "bind") {
    long id, ver;
    unsigned long tag;
    char *dn = nullptr, *pw = nullptr;
    // Letter t only looks at the tag, and the brace after it still enters that construct. Letter a
    // reads the password although its tag is 0x80 and not 04.
    if (sf(ber, "{it{iaa}}", &id, &tag, &ver, &dn, &pw) == -1) return "FAIL";
    std::string out = fmt("%ld|0x%lx|%ld|%s|%s", id, tag, ver, dn, pw);
    std::free(dn);
    std::free(pw);
    return out;
  }
  if (name == "search") {
    long id, scope, deref, size, time;
    // An int, as letter b stores one; letters i and e store longs.
    int types;
    unsigned long tag, ftag;
    char *base = nullptr, *attr = nullptr, *val = nullptr;
    char** attrs = nullptr;
    if (sf(ber, "{it{aeeiibt{aa}{v}}}", &id, &tag, &base, &scope, &deref, &size, &time, &types, &ftag, &attr, &val,
           &attrs) == -1)
      return "FAIL";
    std::string list;
    for (char** p = attrs; p && *p; ++p) {
      list += std::string(list.empty() ? "" : ",") + *p;
      std::free(*p);
    }
    std::free(attrs);
    std::string out = fmt("%ld|0x%lx|%s|%ld|%ld|%ld|%ld|%d|0x%lx|%s|%s|%s", id, tag, base, scope, deref, size, time,
                          types ? 1 : 0, ftag, attr, val, list.c_str());
    std::free(base);
    std::free(attr);
    std::free(val);
    return out;
  }
  if (name == "ints") {
    long v[8];
    if (sf(ber, "{iiiiiiii}", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) == -1) return "FAIL";
    return fmt("%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  }
  if (name == "entry") {
    long id;
    unsigned long tag;
    char *dn = nullptr, *type = nullptr;
    berval** vals = nullptr;
    if (sf(ber, "{it{a{{a[V]}}}}", &id, &tag, &dn, &type, &vals) == -1) return "FAIL";
    std::string out = fmt("%ld|0x%lx|%s|%s|", id, tag, dn, type);
    // Printed as hex because a value may hold a zero byte, which %s would stop at: the second one
    // gives "62 00 79;".
    for (berval** p = vals; p && *p; ++p) out += hex((*p)->bv_val, (*p)->bv_len) + ";";
    std::free(dn);
    std::free(type);
    ber_bvecfree(vals);
    return out;
  }
  if (name == "control") {
    char* oid = nullptr;
    int crit;
    berval value{};
    if (sf(ber, "{abo}", &oid, &crit, &value) == -1) return "FAIL";
    std::string out = fmt("%s|%d|", oid, crit ? 1 : 0) + hex(value.bv_val, value.bv_len);
    std::free(oid);
    std::free(value.bv_val);
    return out;
  }
  if (name == "bits") {
    char* bits = nullptr;
    long nbits = 0, e;
    if (sf(ber, "{Bne}", &bits, &nbits, &e) == -1) return "FAIL";
    // Rounds bits up to bytes: (10 + 7) / 8 = 2, so A5 C0 is printed.
    std::string out = fmt("%ld|", nbits) + hex(bits, static_cast<std::size_t>((nbits + 7) / 8)) + fmt("|%ld", e);
    std::free(bits);
    return out;
  }
  if (name == "long") {
    berval v{};
    if (sf(ber, "{o}", &v) == -1) return "FAIL";
    // Length and checksum stand in for the 300 bytes, which keeps the answer to one short line.
    std::string out = fmt("%lu|%u", v.bv_len, checksum(v.bv_val, v.bv_len));
    std::free(v.bv_val);
    return out;
  }
  if (name == "nested") {
    char** list = nullptr;
    char* s = nullptr;
    if (sf(ber, "{{v}a}", &list, &s) == -1) return "FAIL";
    int n = 0;
    // Counts and frees in one pass; a null list and an empty one both give 0.
    for (char** p = list; p && *p; ++p, ++n) std::free(*p);
    std::free(list);
    std::string out = fmt("%d|%s", n, s);
    std::free(s);
    return out;
  }
  if (name == "small_int" || name == "int200") {
    long v;
    if (sf(ber, name == "int200" ? "i" : "{i}", &v) == -1) return "FAIL";
    return fmt("%ld", v);
  }
  return "FAIL";
}

struct Case {
  const char* name;
  // Null means the text is worked out by expected_values().
  const char* values;  // what both decoders report
};

const Case kCases[] = {
    {"bind", "5|0x60|3|cn=admin,dc=example,dc=com|secret"},
    {"search", "7|0x63|dc=example,dc=com|2|3|1000|30|0|0xa3|cn|bob|cn,mail"},
    {"ints", "0,127,128,-1,-128,-129,2147483647,-2147483648"},
    {"entry", "3|0x64|cn=bob|mail|61 40 78;62 00 79;"},
    {"control", "1.2.840.113556.1.4.319|1|30 05 02 01 64 04 00"},
    {"bits", "10|A5 C0|4"},
    {"long", nullptr},  // filled from the value itself
    {"nested", "0|abc"},
    {"small_int", "5"},
    {"int200", "200"},
};

std::string expected_values(const Case& c) {
  if (c.values) return c.values;
  std::string v = long_value();
  // Must give the same text as the "long" branch of decode(): the length, a bar and the checksum.
  return fmt("%zu|%u", v.size(), checksum(v.data(), v.size()));
}

// These wrappers let encode() and decode() take either codec as a parameter. Arguments are passed
// by value, so arrays become pointers and each literal keeps the type its format letter reads.
auto fber_pf = [](BerElement* b, const char* f, auto... a) { return fber_printf(b, f, a...); };
auto classic_pf = [](BerElement* b, const char* f, auto... a) { return ber_printf(b, f, a...); };
auto fber_sf = [](BerElement* b, const char* f, auto... a) { return fber_scanf(b, f, a...); };
auto classic_sf = [](BerElement* b, const char* f, auto... a) { return ber_scanf(b, f, a...); };

class Interop : public ::testing::TestWithParam<Case> {
 protected:
  // A skip in SetUp also keeps the test body from running, so no peer is started.
  void SetUp() override {
    if (std::strlen(LBER_PEER_PATH) == 0) GTEST_SKIP() << "liblber peer not built";
  }
};

TEST_P(Interop, liblber_decodes_our_fber_encoding) {
  FberPtr ber(fber_alloc());
  ASSERT_EQ(encode(GetParam().name, ber.get(), fber_pf), 0);
  std::string ours = written(ber.get());
  EXPECT_EQ(run_peer(std::string("decode ") + GetParam().name + " " + compact(ours)), expected_values(GetParam()));
}

TEST_P(Interop, liblber_decodes_our_classic_encodings) {
  // Covers both length forms the classic encoder can write, four-octet and shortest.
  for (int options : {0, static_cast<int>(LBER_USE_DER)}) {
    ClassicPtr ber(ber_alloc_t(options));
    ASSERT_EQ(encode(GetParam().name, ber.get(), classic_pf), 0);
    EXPECT_EQ(run_peer(std::string("decode ") + GetParam().name + " " + compact(written(ber.get()))),
              expected_values(GetParam()))
        << "options " << options;
  }
}

TEST_P(Interop, classic_minimal_form_matches_liblber_bytes) {
  ClassicPtr ber(der_alloc());
  ASSERT_EQ(encode(GetParam().name, ber.get(), classic_pf), 0);
  // Only the DER record is compared byte for byte, since liblber writes the shortest lengths too;
  // the other forms are checked by value.
  EXPECT_EQ(written(ber.get()), run_peer(std::string("encode ") + GetParam().name));
}

TEST_P(Interop, we_decode_liblber_encoding_with_both_decoders) {
  std::string theirs = run_peer(std::string("encode ") + GetParam().name);
  FberPtr f = fber_over(theirs);
  ClassicPtr c = classic_over(theirs);
  // Both records are used through get() below, so a null one has to stop the test here.
  ASSERT_TRUE(f && c);
  EXPECT_EQ(decode(GetParam().name, f.get(), fber_sf), expected_values(GetParam()));
  EXPECT_EQ(decode(GetParam().name, c.get(), classic_sf), expected_values(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cases, Interop, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The FBER encoder deliberately differs from liblber: constructs always carry
// 84 and four length octets, integers outside 0..127 four content octets.
// liblber reads both forms (checked above); here the differences are pinned.
TEST(InteropDeviation, fber_constructs_use_four_octet_lengths) {
  // Plain tests do not go through the Interop fixture, so each makes this check itself.
  if (std::strlen(LBER_PEER_PATH) == 0) GTEST_SKIP();
  FberPtr ber(fber_alloc());
  ASSERT_EQ(encode("small_int", ber.get(), fber_pf), 0);
  EXPECT_EQ(run_peer("encode small_int"), "30 03 02 01 05");
  EXPECT_EQ(written(ber.get()), "30 84 00 00 00 03 02 01 05");
}

TEST(InteropDeviation, fber_integers_outside_0_to_127_use_four_octets) {
  if (std::strlen(LBER_PEER_PATH) == 0) GTEST_SKIP();
  FberPtr ber(fber_alloc());
  ASSERT_EQ(encode("int200", ber.get(), fber_pf), 0);
  // The shortest form of 200 is 00 C8, the 00 keeping it positive; FBER fills the same value up to
  // four octets.
  EXPECT_EQ(run_peer("encode int200"), "02 02 00 C8");
  EXPECT_EQ(written(ber.get()), "02 04 00 00 00 C8");
}

TEST(InteropDeviation, classic_default_options_use_four_octet_construct_lengths) {
  if (std::strlen(LBER_PEER_PATH) == 0) GTEST_SKIP();
  ClassicPtr ber(ber_alloc());
  ASSERT_EQ(encode("small_int", ber.get(), classic_pf), 0);
  // With no options set, the classic record writes the same bytes as FBER for this case; the short
  // form needs LBER_USE_DER.
  EXPECT_EQ(written(ber.get()), "30 84 00 00 00 03 02 01 05");
}

}  // namespace
