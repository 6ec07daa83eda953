// Interoperability peer built on OpenLDAP's liblber. It runs in a process of
// its own: liblber exports the same names as the BER layer under test.
//
//   lber_peer encode <case>        prints liblber's DER encoding as hex
//   lber_peer decode <case> <hex>  decodes with liblber's ber_scanf and
//                                  prints the values as one text line, or FAIL
//   lber_peer serve                reads such commands one per line from
//                                  standard input and answers one line each
#include <lber.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "peer_text.h"

namespace {

// Gives ber_printf's result, or -1 for an unknown case name. Argument types matter because the
// call is variadic: tags and lengths are passed as unsigned long, integers as int.
int encode(const std::string& name, BerElement* ber) {
  // Each t sets the tag of the element after it: 0x60 replaces the SEQUENCE tag of the bind
  // request, 0x80 the OCTET STRING tag of the password.
  if (name == "bind")
    return ber_printf(ber, "{it{ists}}", 5, 0x60UL, 3, "cn=admin,dc=example,dc=com", 0x80UL, "secret");
  // 0x63 marks the search request and 0xA3 an equality filter, here cn = bob. The null entry ends
  // the attribute list for v.
  if (name == "search") {
    const char* attrs[] = {"cn", "mail", nullptr};
    return ber_printf(ber, "{it{seeiibt{ss}{v}}}", 7, 0x63UL, "dc=example,dc=com", 2, 3, 1000, 30, 0, 0xA3UL, "cn",
                      "bob", attrs);
  }
  // Values on both sides of an encoding boundary: 127 and -128 fit one content octet, 128 and -129
  // need two, and the last two are the 32-bit limits. The minimum is written as a subtraction
  // because the literal 2147483648 does not fit an int.
  if (name == "ints")
    return ber_printf(ber, "{iiiiiiii}", 0, 127, 128, -1, -128, -129, 2147483647, -2147483647 - 1);
  if (name == "entry") {
    // The second value holds a NUL in the middle, so it survives only if lengths come from bv_len
    // and not from strlen.
    berval a{3, const_cast<char*>("a@x")}, b{3, const_cast<char*>("b\0y")};
    berval* vals[] = {&a, &b, nullptr};
    return ber_printf(ber, "{it{s{{s[V]}}}}", 3, 0x64UL, "cn=bob", "mail", vals);
  }
  // The control value is BER itself, a SEQUENCE of INTEGER 100 and an empty OCTET STRING. It
  // contains a zero byte, hence the explicit length of 7.
  if (name == "control")
    return ber_printf(ber, "{sbo}", "1.2.840.113556.1.4.319", 1, "\x30\x05\x02\x01\x64\x04\x00", 7UL);
  // Ten bits: all of A5 and the top two bits of C0.
  if (name == "bits") return ber_printf(ber, "{Bne}", "\xA5\xC0", 10UL, 4);
  if (name == "long") {
    // The string must stay alive until ber_printf has copied it, so it is a named local.
    std::string v = long_value();
    return ber_printf(ber, "{o}", v.data(), static_cast<ber_len_t>(v.size()));
  }
  // An array with no strings writes nothing, which leaves the inner SEQUENCE empty in front of
  // "abc".
  if (name == "nested") {
    const char* none[] = {nullptr};
    return ber_printf(ber, "{{v}s}", none, "abc");
  }
  if (name == "small_int") return ber_printf(ber, "{i}", 5);
  // A bare element outside any construct. In DER it is 02 02 00 C8, while the FBER writer uses
  // four content octets for the same value.
  if (name == "int200") return ber_printf(ber, "i", 200);
  return -1;
}

// Values of each case as one line; the test expects the same text from
// both decoders.
std::string decode(const std::string& name, BerElement* ber) {
  if (name == "bind") {
    ber_int_t id, ver;
    ber_tag_t tag;
    char *dn = nullptr, *pw = nullptr;
    // Letter a allocates each string through liblber, so it is released with ber_memfree and not
    // with free.
    if (ber_scanf(ber, "{it{iaa}}", &id, &tag, &ver, &dn, &pw) == LBER_ERROR) return "FAIL";
    std::string out = fmt("%d|0x%lx|%d|%s|%s", id, tag, ver, dn, pw);
    ber_memfree(dn);
    ber_memfree(pw);
    return out;
  }
  if (name == "search") {
    ber_int_t id, scope, deref, size, time, types;
    ber_tag_t tag, ftag;
    char *base = nullptr, *attr = nullptr, *val = nullptr;
    char** attrs = nullptr;
    if (ber_scanf(ber, "{it{aeeiibt{aa}{v}}}", &id, &tag, &base, &scope, &deref, &size, &time, &types, &ftag, &attr,
                  &val, &attrs) == LBER_ERROR)
      return "FAIL";
    std::string list;
    // The array may be null when the list is empty.
    for (char** p = attrs; p && *p; ++p) list += std::string(list.empty() ? "" : ",") + *p;
    // The encoded case gives 7|0x63|dc=example,dc=com|2|3|1000|30|0|0xa3|cn|bob|cn,mail. The
    // boolean is reduced to 0 or 1, since true may be read as any non-zero number.
    std::string out = fmt("%d|0x%lx|%s|%d|%d|%d|%d|%d|0x%lx|%s|%s|%s", id, tag, base, scope, deref, size, time,
                          types ? 1 : 0, ftag, attr, val, list.c_str());
    ber_memfree(base);
    ber_memfree(attr);
    ber_memfree(val);
    ber_memvfree(reinterpret_cast<void**>(attrs));
    return out;
  }
  if (name == "ints") {
    ber_int_t v[8];
    if (ber_scanf(ber, "{iiiiiiii}", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) == LBER_ERROR)
      return "FAIL";
    return fmt("%d,%d,%d,%d,%d,%d,%d,%d", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  }
  if (name == "entry") {
    ber_int_t id;
    ber_tag_t tag;
    char *dn = nullptr, *type = nullptr;
    berval** vals = nullptr;
    if (ber_scanf(ber, "{it{a{{a[V]}}}}", &id, &tag, &dn, &type, &vals) == LBER_ERROR) return "FAIL";
    std::string out = fmt("%d|0x%lx|%s|%s|", id, tag, dn, type);
    // Hex keeps an embedded NUL visible; the two values of the encoded case give 614078;620079;
    for (berval** p = vals; p && *p; ++p) out += hex((*p)->bv_val, (*p)->bv_len) + ";";
    ber_memfree(dn);
    ber_memfree(type);
    ber_bvecfree(vals);
    return out;
  }
  if (name == "control") {
    char* oid = nullptr;
    ber_int_t crit;
    berval value{};
    if (ber_scanf(ber, "{abo}", &oid, &crit, &value) == LBER_ERROR) return "FAIL";
    std::string out = fmt("%s|%d|", oid, crit ? 1 : 0) + hex(value.bv_val, value.bv_len);
    ber_memfree(oid);
    ber_memfree(value.bv_val);
    return out;
  }
  if (name == "bits") {
    char* bits = nullptr;
    ber_len_t nbits = 0;
    ber_int_t e;
    if (ber_scanf(ber, "{Bne}", &bits, &nbits, &e) == LBER_ERROR) return "FAIL";
    // B counts bits, so the byte count is rounded up: 10 bits print as 2 bytes.
    std::string out = fmt("%lu|", static_cast<unsigned long>(nbits)) + hex(bits, (nbits + 7) / 8) + fmt("|%d", e);
    ber_memfree(bits);
    return out;
  }
  if (name == "long") {
    berval v{};
    if (ber_scanf(ber, "{o}", &v) == LBER_ERROR) return "FAIL";
    // Length and checksum stand in for the value, which keeps the answer line short.
    std::string out = fmt("%lu|%u", static_cast<unsigned long>(v.bv_len), checksum(v.bv_val, v.bv_len));
    ber_memfree(v.bv_val);
    return out;
  }
  if (name == "nested") {
    char** list = nullptr;
    char* s = nullptr;
    if (ber_scanf(ber, "{{v}a}", &list, &s) == LBER_ERROR) return "FAIL";
    int n = 0;
    // An empty list counts as 0 whether the array is null or merely has no entries, so the encoded
    // case gives 0|abc.
    for (char** p = list; p && *p; ++p) ++n;
    std::string out = fmt("%d|%s", n, s);
    ber_memvfree(reinterpret_cast<void**>(list));
    ber_memfree(s);
    return out;
  }
  if (name == "small_int") {
    ber_int_t v;
    if (ber_scanf(ber, "{i}", &v) == LBER_ERROR) return "FAIL";
    return fmt("%d", v);
  }
  if (name == "int200") {
    ber_int_t v;
    if (ber_scanf(ber, "i", &v) == LBER_ERROR) return "FAIL";
    return fmt("%d", v);
  }
  return "FAIL";
}

// One command; the answer is a single line.
std::string run(const std::string& verb, const std::string& name, const char* hexbytes) {
  if (verb == "encode") {
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    if (!ber) return "FAIL";
    berval* bv = nullptr;
    std::string out = "FAIL";
    // Flattening is tried only after a successful encode. It yields a separate copy, freed on its
    // own, while ber_free releases the element with its buffer.
    if (encode(name, ber) != -1 && ber_flatten(ber, &bv) == 0) {
      out = hex(bv->bv_val, bv->bv_len);
      ber_bvfree(bv);
    }
    ber_free(ber, 1);
    return out;
  }
  // A decode without hex bytes falls through to FAIL, as does an unknown verb.
  if (verb == "decode" && hexbytes) {
    std::string bytes = unhex(hexbytes);
    berval bv{bytes.size(), bytes.data()};
    BerElement* ber = ber_init(&bv);
    if (!ber) return "FAIL";
    std::string out = decode(name, ber);
    ber_free(ber, 1);
    return out;
  }
  return "FAIL";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
    char line[65536];
    while (std::fgets(line, sizeof line, stdin)) {
      char verb[16] = "", name[64] = "";
      int used = 0;
      // The widths leave room for the NUL in both arrays. %n is not counted in the result, so two
      // words are enough; the blank before it skips on to the hex. For "decode bind 30..." used is
      // 12.
      if (std::sscanf(line, "%15s %63s %n", verb, name, &used) < 2) {
        std::puts("FAIL");
      } else {
        std::puts(run(verb, name, line + used).c_str());
      }
      // Output to a pipe is normally block-buffered; without the flush, a process waiting for the
      // answer before sending its next command would hang.
      std::fflush(stdout);
    }
    return 0;
  }
  if (argc >= 3) {
    // FAIL is an answer like the others and still exits with 0; status 2 is kept for wrong usage.
    std::printf("%s\n", run(argv[1], argv[2], argc >= 4 ? argv[3] : nullptr).c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: %s encode <case> | decode <case> <hex> | serve\n", argv[0]);
  return 2;
}
