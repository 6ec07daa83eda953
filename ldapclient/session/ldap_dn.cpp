/*
 * Splits an LDAP distinguished name into a linked list of RDNs, each with its own linked list of
 * type/value pairs, and writes such a list back as text. Parsing takes two stages: the scanners
 * only mark where a type and a raw value begin and end, then the decoder removes quotes,
 * backslashes and hex forms, so the tree holds plain values. Writing escapes them again, so that
 * the text can be parsed once more. The value scan has to start right after the "=" that the type
 * scan found. The exported C functions build a tree, copy their answer out of it and free the tree
 * before they return.
 */
#include "session/ldap_dn.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_nothrow.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

// Characters of the DN's rest that a value scan's trace line shows.
constexpr int kTracedRest = 128;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The cast matters: a char above 127 may be negative, and isxdigit is undefined for such values.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_sep(char c) { return c == '+' || c == ',' || c == ';'; }
// Call only after is_hex has accepted c. For 'b' the result is 98 - 97 + 10 = 11.
int hex_val(char c) {
  if (is_digit(c)) return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}
// Characters that may follow a backslash as themselves.
bool is_escapable(char c) { return c != '\0' && std::strchr(" \"#+,;<=>\\", c) != nullptr; }

enum TypeState { B4TYPE, INOIDDIGIT, INDIGITS, INIDENT, AFTERTYPE, TYPEDONE, TINVALID };
// Indexed by TypeState, so the names must stay in the order of the enum.
const char* const kTypeStateName[] = {"B4TYPE", "INOIDDIGIT", "INDIGITS", "INIDENT", "AFTERTYPE", "TYPEDONE",
                                      "INVALID"};

// Shared by the scanner and the decoder, which walk the same grammar. A change to one machine
// usually needs the same change in the other, or a value that scans will fail to decode.
enum ValueState { B4VALUE, INQUOTE, AFTERQUOTE, INHEX, INVALUE, ESCAPE, HEXPAIR, VDONE };

void trace_type_step(const char* p, TypeState from, TypeState to) {
  if (!tracing()) return;
  ldap_debug_printf(TRC_DN, " %p=%c ", static_cast<const void*>(p), *p ? *p : ' ');
  if (from != to) ldap_debug_printf(TRC_DN, "%s -> %s\n", kTypeStateName[from], kTypeStateName[to]);
}

}  // namespace

// Answers the position of the "=", with the type in the half-open range from *tstart to *tend. For
// " cn =x" the range covers "cn" and the result points past the blank after it. On failure the
// result is null and *err is set; *tstart may already be set by then.
const char* ldap_dn_scan_type(const char* p, const char** tstart, const char** tend, int* err) {
  *err = 0;
  *tstart = *tend = nullptr;
  TypeState st = B4TYPE;
  for (; *p; ++p) {
    const char c = *p;
    TypeState next = st;
    switch (st) {
      case B4TYPE:
        if (is_blank(c)) break;
        if (strncasecmp(p, "oid.", 4) == 0) {
          // The legacy prefix stays part of the type as written.
          *tstart = p;
          // With the loop's own step this moves past all four characters of the prefix, to the
          // first one after the dot.
          p += 3;
          next = INOIDDIGIT;
          if (tracing()) ldap_debug_printf(TRC_DN, "\nRead in OID prefix.");
        } else if (is_digit(c)) {
          *tstart = p;
          next = INDIGITS;
        } else if (is_alpha(c)) {
          *tstart = p;
          next = INIDENT;
        } else {
          *err = 1;
          next = TINVALID;
        }
        break;
      case INOIDDIGIT:
        // A digit is required after the prefix and after each dot, so "1..2=" and "2.5.=" both
        // fail with code 7.
        if (is_digit(c)) {
          next = INDIGITS;
        } else {
          *err = 7;
          if (tracing()) ldap_debug_printf(TRC_DN_ERROR, "Found bad type spec, bad oid %c not digit.\n", c);
          next = TINVALID;
        }
        break;
      case INDIGITS:
        if (c == '.') {
          next = INOIDDIGIT;
        } else if (c == '=') {
          *tend = p;
          next = TYPEDONE;
        } else if (!is_digit(c)) {
          *tend = p;
          next = AFTERTYPE;
        }
        break;
      case INIDENT:
        if (c == '=') {
          *tend = p;
          next = TYPEDONE;
        } else if (!is_alpha(c) && !is_digit(c) && c != '-') {
          *tend = p;
          next = AFTERTYPE;
        }
        break;
      // *tend was fixed when the type ended and is not moved here, so blanks before the "=" stay
      // out of the type.
      case AFTERTYPE:
        if (c == '=') {
          next = TYPEDONE;
        } else if (!is_blank(c)) {
          *err = 1;
          if (tracing()) ldap_debug_printf(TRC_DN_ERROR, "Found bad type spec, bad char %c after type.\n", c);
          next = TINVALID;
        }
        break;
      default:
        *err = 8;
        if (tracing()) ldap_debug_printf(TRC_DN_ERROR, "Undefined state!  Tx -> INVALID\n");
        return nullptr;
    }
    trace_type_step(p, st, next);
    st = next;
    if (st == TYPEDONE) return p;
    if (st == TINVALID) return nullptr;
  }
  *err = 1;  // the text ended before "="
  return nullptr;
}

// Marks the raw value, quotes and backslashes included, and answers the separator that ends it or
// the terminating zero. For "Smith\, J ,o=x" the range is "Smith\, J" and the result points at the
// second comma. Nothing is decoded or copied here. On failure the result is null and *err tells
// why: -1 means nothing but blanks was left.
const char* ldap_dn_scan_value(const char* p, const char** vstart, const char** vend, int* err) {
  *err = 0;
  *vstart = *vend = nullptr;
  if (tracing()) {
    // Only the start of the rest is shown: the whole rest, once for every
    // AVA, would make the trace grow with the square of the DN's length.
    ldap_debug_printf(TRC_DN, "Looking for end of attribute in %.*s, %p.\n", kTracedRest, p,
                      static_cast<const void*>(p));
    ldap_debug_printf(TRC_DN, "Start in state B4Value.\n");
  }
  if (*p == '\0') {
    *err = -1;
    return nullptr;
  }
  ValueState st = B4VALUE;
  ValueState back = B4VALUE;        // where an escape returns to
  const char* last_escaped = nullptr;  // last character kept by an escape
  const char* hex_begin = nullptr;
  for (; *p; ++p) {
    const char c = *p;
    switch (st) {
      case B4VALUE:
        // *vstart stays null while only blanks have been seen; the check after the loop relies on
        // that to recognise a blank value.
        if (is_blank(c)) break;
        *vstart = p;
        if (c == '"') {
          st = INQUOTE;
        } else if (c == '#') {
          hex_begin = p + 1;
          st = INHEX;
        } else if (c == '+' || c == ',' || c == ';' || c == '<' || c == '=' || c == '>') {
          *err = 6;
          return nullptr;
        } else if (c == '\\') {
          // The escape returns to INVALUE, not to B4VALUE: an escaped first character already
          // belongs to an unquoted value, so later blanks must not be skipped as leading ones.
          back = INVALUE;
          st = ESCAPE;
        } else {
          *vend = p + 1;
          st = INVALUE;
        }
        break;
      // Separators have no meaning between quotes, so "a,b" in quotes is one value. The end is set
      // only at the closing quote, which is part of the raw range.
      case INQUOTE:
        if (c == '\\') {
          back = INQUOTE;
          st = ESCAPE;
        } else if (c == '"') {
          *vend = p + 1;
          st = AFTERQUOTE;
        }
        break;
      case AFTERQUOTE:
        if (is_blank(c)) break;
        if (is_sep(c)) return p;
        *err = 9;
        return nullptr;
      case INHEX:
        if (is_blank(c) || is_sep(c)) {
          // Digits are consumed in pairs through HEXPAIR, so this state is seen only between
          // pairs. Fewer than two characters after the "#" means that no pair was given.
          if (p - hex_begin < 2) {
            *err = 4;
            return nullptr;
          }
          *vend = p;
          if (is_sep(c)) return p;
          // After a hex string the same rule holds as after a closing quote: only blanks may come
          // before the separator or the end.
          st = AFTERQUOTE;
        } else if (is_hex(c)) {
          back = INHEX;
          st = HEXPAIR;
        } else {
          *err = 4;
          return nullptr;
        }
        break;
      case INVALUE:
        if (c == '"' || c == '<' || c == '=' || c == '>') {
          *err = 6;
          return nullptr;
        }
        // The jump leads to the trimming of trailing blanks, which a direct return would miss.
        if (is_sep(c)) goto done;
        if (c == '\\') {
          back = INVALUE;
          st = ESCAPE;
        } else {
          *vend = p + 1;
        }
        break;
      case ESCAPE:
        if (is_hex(c)) {
          st = HEXPAIR;
        } else if (is_escapable(c)) {
          last_escaped = p;
          if (back != INQUOTE) *vend = p + 1;
          st = back;
        } else {
          *err = 2;
          return nullptr;
        }
        break;
      case HEXPAIR:
        if (!is_hex(c)) {
          *err = 3;
          return nullptr;
        }
        // Quoted and hex-string values set their end elsewhere, at the closing quote or after the
        // last pair.
        if (back == INVALUE) *vend = p + 1;
        st = back;
        break;
      default:
        *err = 8;
        return nullptr;
    }
  }
  // The text ended: an escape or a quote left open is not a value.
  if (st == ESCAPE) {
    *err = 2;
    return nullptr;
  }
  // Reached by a backslash with a single hex digit, and also by a "#" value with an odd number of
  // digits.
  if (st == HEXPAIR) {
    *err = 3;
    return nullptr;
  }
  if (st == INQUOTE) {
    *err = 9;
    return nullptr;
  }
  if (st == INHEX) {
    if (p - hex_begin < 2) {
      *err = 4;
      return nullptr;
    }
    *vend = p;
  }
done:
  if (!*vstart) {
    *err = -1;
    return nullptr;
  }
  // Blanks at the end belong to the value only when escaped.
  if (st == INVALUE || st == ESCAPE) {
    while (*vend > *vstart && is_blank((*vend)[-1]) && (*vend) - 1 != last_escaped) --*vend;
  }
  return p;
}

namespace {

// Turns a raw range, as the scanner marks it, into a newly allocated plain text; malformed input
// gives null. Both a\2Cb and "a,b" in quotes become a,b. It checks the grammar again itself,
// because ldap_dn_decode_value can be called with a range that was never scanned.
char* decode_value(const char* begin, const char* end) {
  std::string out;
  ValueState st = B4VALUE;
  ValueState back = B4VALUE;
  // Holds the first digit of a hex pair until HEXPAIR sees the second.
  int high = 0;
  // The length a "#" value's octet string says its contents have: -1 for
  // a value of another form.
  long long declared = -1;
  const char* value_begin = begin;
  const char* p = begin;
  for (; p < end; ++p) {
    const char c = *p;
    switch (st) {
      case B4VALUE:
        if (is_blank(c)) break;
        if (c == '"') {
          st = INQUOTE;
        } else if (c == '#') {
          // A BER OCTET STRING: tag 04, length octets, then the bytes.
          const char* q = p + 1;
          // For "#04024142" the tag is 04, the length is 02 and the pairs 41 42 give "AB". The
          // four characters checked here are the tag and the first length octet.
          if (end - q < 4 || q[0] != '0' || q[1] != '4' || !is_hex(q[2]) || !is_hex(q[3])) return nullptr;
          const int len0 = hex_val(q[2]) * 16 + hex_val(q[3]);
          q += 4;
          declared = len0;
          if (len0 & 0x80) {
            // The long form: 1 to 4 octets of length. 0x80 alone is the
            // indefinite form, which no primitive string has.
            const int more = len0 & 0x7f;
            if (more == 0 || more > 4 || end - q < 2 * more) return nullptr;
            // In "#04820100..." the octet 82 announces two more octets of length, and their digits
            // 0100 give 256. Four octets at most always fit a long long.
            declared = 0;
            for (int i = 0; i < 2 * more; ++i) {
              if (!is_hex(q[i])) return nullptr;
              declared = declared * 16 + hex_val(q[i]);
            }
            q += 2 * more;
          }
          // From here only the content pairs count. Setting p one back makes the loop's step land
          // on the first of them.
          value_begin = q;
          p = q - 1;
          st = INHEX;
        } else if (c == '\\') {
          back = INVALUE;
          st = ESCAPE;
        } else {
          out.push_back(c);
          st = INVALUE;
        }
        break;
      case INQUOTE:
        if (c == '"') {
          st = AFTERQUOTE;
        } else if (c == '\\') {
          back = INQUOTE;
          st = ESCAPE;
        } else {
          out.push_back(c);
        }
        break;
      case AFTERQUOTE:
        if (is_blank(c)) break;
        if (is_sep(c)) goto done;
        return nullptr;
      case INHEX:
        if (c == ' ' || is_sep(c)) {
          // At least one content pair is required, so a declared length of zero is refused as
          // well.
          if (p - value_begin < 2) return nullptr;
          if (is_sep(c)) goto done;
          st = AFTERQUOTE;
        } else if (is_hex(c)) {
          high = hex_val(c);
          back = INHEX;
          st = HEXPAIR;
        } else {
          return nullptr;
        }
        break;
      case INVALUE:
        if (c == '"' || c == '<' || c == '=' || c == '>') return nullptr;
        if (is_sep(c)) {
          while (!out.empty() && out.back() == ' ') out.pop_back();
          goto done;
        }
        if (c == '\\') {
          back = INVALUE;
          st = ESCAPE;
        } else {
          out.push_back(c);
        }
        break;
      case ESCAPE:
        if (is_hex(c)) {
          high = hex_val(c);
          st = HEXPAIR;
        } else if (c == ' ') {
          if (!out.empty() && p + 1 != end) return nullptr;
          out.push_back(c);
          st = back;
        } else if (is_escapable(c)) {
          out.push_back(c);
          st = back;
        } else {
          return nullptr;
        }
        break;
      case HEXPAIR:
        if (!is_hex(c)) return nullptr;
        // For \2C this is 2 * 16 + 12 = 44, a comma.
        out.push_back(static_cast<char>(high * 16 + hex_val(c)));
        st = back;
        break;
      default:
        return nullptr;
    }
  }
  // The range ended inside an escape, a hex pair or an open quote, so the text collected so far is
  // incomplete.
  if (st == ESCAPE || st == HEXPAIR || st == INQUOTE) return nullptr;
  if (st == INHEX && p - value_begin < 2) return nullptr;
done:
  // An octet string holds as many bytes as its length says: one that
  // claims more or fewer than the pairs after it is damaged, not the value
  // its pairs happen to spell.
  if (declared >= 0 && static_cast<long long>(out.size()) != declared) return nullptr;
  // A value is handed out as a terminated text: a zero byte (from a hex
  // pair or a hex-string value) would silently cut it to another value.
  if (out.find('\0') != std::string::npos) return nullptr;
  return strdup(out.c_str());
}

char* escape_value(const char* value) {
  // An empty value (read from "") written as nothing at all would leave
  // "type=", which no reader takes back.
  if (!*value) return strdup("\"\"");
  std::string out;
  const std::size_t n = std::strlen(value);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = value[i];
    // A blank other than the space at either end is one the reader drops,
    // and no backslash keeps it as itself: written as a hex pair it
    // survives, so the text names the same value, not one without it.
    if ((i == 0 || i + 1 == n) && is_blank(c) && c != ' ') {
      // Room for the backslash, two hex digits and the terminator: a leading tab becomes \09.
      char pair[4];
      std::snprintf(pair, sizeof pair, "\\%02X", static_cast<unsigned char>(c));
      out += pair;
      continue;
    }
    // A space needs a backslash only at either end, and "#" only in front, where it would start a
    // hex string. Because the tests are chained, a value of one single space gets one backslash,
    // not two.
    if (i == 0 && (c == ' ' || c == '#')) {
      out.push_back('\\');
    } else if (c == ' ' && i + 1 == n) {
      out.push_back('\\');
    } else if (std::strchr("\"+,;<=>\\", c)) {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return strdup(out.c_str());
}

}  // namespace

// The texts are built in C++ strings: memory running out there is a null
// answer, as a failed copy is.
char* ldap_dn_decode_value(const char* begin, const char* end) {
  return ldap_no_throw<char*>(nullptr, [&] { return decode_value(begin, end); });
}

char* ldap_dn_escape_value(const char* value) {
  return ldap_no_throw<char*>(nullptr, [&] { return escape_value(value); });
}

namespace {

// Also takes an AVA that was only partly filled: calloc left its pointers null, and free ignores
// null.
void free_avas(LDAPDnAva* a) {
  while (a) {
    LDAPDnAva* next = a->next;
    std::free(a->type);
    std::free(a->value);
    std::free(a);
    a = next;
  }
}

// Frees this one RDN and its AVAs but not the RDNs linked after it; ldap_free_parsed_dn walks that
// list.
void free_rdn(LDAPDnRdn* r) {
  if (!r) return;
  free_avas(r->avas);
  std::free(r);
}

// Appends ava at *tail, the RDN's last link: an RDN of many AVAs is built
// in one pass, never by walking its list for every AVA.
void add_ava(LDAPDnRdn* rdn, LDAPDnAva*** tail, LDAPDnAva* ava) {
  if (tracing()) {
    if (!rdn->avas) ldap_debug_printf(TRC_DN, "New RDN element initializes RDN list.\n");
    ldap_debug_printf(TRC_DN, "Adding RDN element with type=%s, value=%s.\n", ava->type, ava->value);
  }
  ava->next = nullptr;
  **tail = ava;
  *tail = &ava->next;
  // sort_avas reserves its space from this count, so it must match the length of the list.
  ++rdn->count;
}

// Orders the AVAs by type, then value, without regard to case; AVAs that
// compare equal keep the order written. false without memory.
bool sort_avas(LDAPDnRdn* rdn) {
  if (rdn->count < 2) return true;
  std::vector<LDAPDnAva*> all;
  try {
    // Reserving everything here keeps the pushes below from allocating, as they are outside the
    // try block.
    all.reserve(static_cast<std::size_t>(rdn->count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (LDAPDnAva* a = rdn->avas; a; a = a->next) all.push_back(a);
  std::stable_sort(all.begin(), all.end(), [](const LDAPDnAva* x, const LDAPDnAva* y) {
    int cmp = strcasecmp(x->type, y->type);
    if (cmp == 0) cmp = strcasecmp(x->value, y->value);
    return cmp < 0;
  });
  // Only the links are rewritten; the AVAs stay where they are in memory. The head may change, and
  // a tail pointer kept from before the sort may no longer be the last link, so nothing may be
  // added through it afterwards.
  for (std::size_t i = 0; i + 1 < all.size(); ++i) all[i]->next = all[i + 1];
  all.back()->next = nullptr;
  rdn->avas = all.front();
  return true;
}

// Parses one RDN starting at p into rdn; answers the position after it (its
// separator or the end), or null with *err.
const char* parse_rdn(const char* p, LDAPDnRdn* rdn, int mode, int* err) {
  LDAPDnAva** tail = &rdn->avas;
  while (*tail) tail = &(*tail)->next;
  for (;;) {
    const char *tstart, *tend;
    const char* eq = ldap_dn_scan_type(p, &tstart, &tend, err);
    if (!eq) {
      if (tracing()) ldap_debug_printf(TRC_DN_ERROR, "BAD RDN type, code=%d.\n", *err);
      return nullptr;
    }
    const char *vstart, *vend;
    const char* stop = ldap_dn_scan_value(eq + 1, &vstart, &vend, err);
    if (!stop) {
      if (tracing()) ldap_debug_printf(TRC_DN_ERROR, "BAD RDN value, code=%d.\n", *err);
      return nullptr;
    }
    // Zeroed memory lets free_avas clean up whichever of the two strings was not made.
    auto* ava = static_cast<LDAPDnAva*>(std::calloc(1, sizeof(LDAPDnAva)));
    if (!ava) {
      *err = 90;
      return nullptr;
    }
    const std::size_t tlen = static_cast<std::size_t>(tend - tstart);
    // The length test comes first because strncasecmp over tlen characters alone would also accept
    // any shorter beginning of the name.
    if (tlen == std::strlen("vantrel-kerberosname") && strncasecmp(tstart, "vantrel-kerberosname", tlen) == 0)
      ava->type = strdup("vantrel-kn");
    else
      ava->type = strndup(tstart, tlen);
    ava->value = ldap_dn_decode_value(vstart, vend);
    if (!ava->type || !ava->value) {
      *err = ava->type ? 1 : 90;  // the decoder reports every failure as 1
      // This AVA is not in the list yet, so it is freed here. Those already added belong to rdn,
      // which the caller frees.
      free_avas(ava);
      return nullptr;
    }
    add_ava(rdn, &tail, ava);
    // A "+" means another pair of the same RDN follows. Sorting waits for the last pair, since it
    // makes tail unusable.
    if (*stop != '+') {
      if (mode == DN_ORDER_SORTED && !sort_avas(rdn)) {
        *err = 90;
        return nullptr;
      }
      return stop;
    }
    p = stop + 1;
  }
}

// Joins the pairs with "+": "cn=a+sn=b", or "a+b" without types. *ok is only ever set to false, so
// a caller can set it to true once and check it after several calls. When it is false the returned
// text is incomplete.
std::string rdn_text(const LDAPDnRdn* r, bool types, bool* ok) {
  std::string s;
  for (const LDAPDnAva* a = r->avas; a; a = a->next) {
    if (a != r->avas) s.push_back('+');
    if (types) {
      s.append(a->type);
      s.push_back('=');
    }
    // Freed also when the text cannot grow to take it.
    std::unique_ptr<char, decltype(&std::free)> esc(ldap_dn_escape_value(a->value), &std::free);
    if (!esc) {
      *ok = false;
      return s;
    }
    s.append(esc.get());
  }
  return s;
}

// A new null-terminated list of copies; null without memory.
char** make_list(const std::string* items, int n) {
  // The extra zeroed entry is the terminator, so n of 0 gives a valid empty list instead of null.
  auto** list = static_cast<char**>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(char*)));
  if (!list) return nullptr;
  for (int i = 0; i < n; ++i) {
    list[i] = strdup(items[i].c_str());
    if (!list[i]) {
      for (int j = 0; j < i; ++j) std::free(list[j]);
      std::free(list);
      return nullptr;
    }
  }
  return list;
}

// Tells a name without "=" or "," from a DN. The empty text is not plain and goes to the parser
// instead.
bool is_plain_name(const char* s) { return *s && !std::strchr(s, '=') && !std::strchr(s, ','); }

}  // namespace

// A null or empty dn is not an error: the result is a structure without RDNs whose texts are
// empty. Otherwise the whole text must parse, or the result is null with *err set. The caller
// releases the result with ldap_free_parsed_dn.
LDAPParsedDn* ldap_parse_dn(const char* dn, int mode, int* err) {
  *err = 0;
  auto* out = static_cast<LDAPParsedDn*>(std::calloc(1, sizeof(LDAPParsedDn)));
  if (!out) {
    *err = 90;
    return nullptr;
  }
  if (!dn || !*dn) {
    if (tracing()) ldap_debug_printf(TRC_DN, "NULL DN value.\n");
  } else {
    LDAPDnRdn** tail = &out->rdns;
    const char* p = dn;
    while (*p) {
      auto* rdn = static_cast<LDAPDnRdn*>(std::calloc(1, sizeof(LDAPDnRdn)));
      if (!rdn) {
        *err = 90;
        break;
      }
      const char* stop = parse_rdn(p, rdn, mode, err);
      if (!stop) {
        // The failed RDN has not been linked into out yet, so freeing out below would not reach
        // it.
        free_rdn(rdn);
        if (tracing()) ldap_debug_printf(TRC_DN_ERROR, "Bad DN %s.\n", dn);
        break;
      }
      if (tracing()) {
        if (!out->rdns) ldap_debug_printf(TRC_DN, "New DN element initializes DN list.\n");
        ldap_debug_printf(TRC_DN, "Parsed DN element %d.\n", out->count + 1);
      }
      *tail = rdn;
      tail = &rdn->next;
      ++out->count;
      p = stop;
      // Either separator is stepped over, and one at the very end is accepted: after "o=x," the
      // loop simply finds no more text.
      if (*p == ',' || *p == ';') {
        if (tracing()) ldap_debug_printf(TRC_DN, "End of DN component, found %c.\n", *p);
        ++p;
      }
    }
    if (*err) {
      ldap_free_parsed_dn(out);
      return nullptr;
    }
  }
  // The text is rebuilt from the tree rather than copied from the input, which gives it one form:
  // "cn = a ; o = b" becomes "cn=a,o=b". In sorted mode it also shows the sorted order.
  bool ok = true;
  const bool built = ldap_no_throw(false, [&] {
    std::string text;
    for (const LDAPDnRdn* r = out->rdns; r; r = r->next) {
      if (r != out->rdns) text.push_back(',');
      text += rdn_text(r, true, &ok);
    }
    out->text = strdup(text.c_str());
    out->upper = strdup(text.c_str());
    return true;
  });
  if (!built || !ok || !out->text || !out->upper) {
    *err = 90;
    ldap_free_parsed_dn(out);
    return nullptr;
  }
  // The upper-case form is changed in place, which is why it needs a copy of its own.
  for (char* c = out->upper; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return out;
}

// Also takes a partly built structure, as ldap_parse_dn passes it after a failure: unset texts are
// null.
void ldap_free_parsed_dn(LDAPParsedDn* dn) {
  if (!dn) return;
  LDAPDnRdn* r = dn->rdns;
  while (r) {
    LDAPDnRdn* next = r->next;
    free_rdn(r);
    r = next;
  }
  std::free(dn->text);
  std::free(dn->upper);
  std::free(dn);
}

extern "C" {

// Drops the types and keeps the separators: "cn=a+sn=b,o=c" gives "a+b,c". A plain name is copied
// unchanged.
char* ldap_dn2ufn(const char* dn) {
  if (tracing()) ldap_debug_printf(TRC_DN, "ldap_dn2ufn\n");
  if (!dn) return nullptr;
  if (is_plain_name(dn)) return strdup(dn);
  int err = 0;
  LDAPParsedDn* parsed = ldap_parse_dn(dn, DN_ORDER_AS_WRITTEN, &err);
  if (!parsed) return nullptr;
  bool ok = true;
  char* ufn = ldap_no_throw<char*>(nullptr, [&] {
    std::string s;
    for (const LDAPDnRdn* r = parsed->rdns; r; r = r->next) {
      if (r != parsed->rdns) s.push_back(',');
      s += rdn_text(r, false, &ok);
    }
    // An empty dn parses without error but has no RDNs, so it ends as null here.
    return ok && parsed->rdns ? strdup(s.c_str()) : nullptr;
  });
  ldap_free_parsed_dn(parsed);
  return ufn;
}

// One string for each RDN: "cn=a+sn=b,o=c" gives "cn=a+sn=b" and "o=c", or "a+b" and "c" when
// notypes is not zero. Values are escaped again. A plain name is split at its dots by
// ldap_explode_dns, and an empty dn gives an empty list.
char** ldap_explode_dn(const char* dn, int notypes) {
  if (!dn) return nullptr;
  if (is_plain_name(dn)) return ldap_explode_dns(dn);
  int err = 0;
  LDAPParsedDn* parsed = ldap_parse_dn(dn, DN_ORDER_AS_WRITTEN, &err);
  if (!parsed) return nullptr;
  char** list = ldap_no_throw<char**>(nullptr, [&] {
    std::vector<std::string> items;
    bool ok = true;
    for (const LDAPDnRdn* r = parsed->rdns; r; r = r->next) items.push_back(rdn_text(r, notypes == 0, &ok));
    return ok ? make_list(items.data(), static_cast<int>(items.size())) : nullptr;
  });
  ldap_free_parsed_dn(parsed);
  return list;
}

// One string for each pair of the first RDN. Values are copied decoded, unlike in ldap_explode_dn:
// "cn=a\,b+sn=c" gives "cn=a,b" and "sn=c". The whole input is parsed, so an error in a later RDN
// still makes the result null.
char** ldap_explode_rdn(const char* rdn, int notypes) {
  if (!rdn) return nullptr;
  int err = 0;
  LDAPParsedDn* parsed = ldap_parse_dn(rdn, DN_ORDER_AS_WRITTEN, &err);
  if (!parsed) return nullptr;
  const LDAPDnRdn* first = parsed->rdns;
  char** list = ldap_no_throw<char**>(nullptr, [&] {
    std::vector<std::string> items;
    for (const LDAPDnAva* a = first ? first->avas : nullptr; a; a = a->next)
      items.push_back((notypes ? std::string() : std::string(a->type) + "=") + a->value);
    return make_list(items.data(), static_cast<int>(items.size()));
  });
  ldap_free_parsed_dn(parsed);
  return list;
}

// Splits at "." and "@" and leaves out empty pieces: "a..b@c" gives a, b and c.
char** ldap_explode_dns(const char* name) {
  if (!name) return nullptr;
  std::size_t cap = 8, n = 0;
  auto** list = static_cast<char**>(std::calloc(cap + 1, sizeof(char*)));
  if (!list) return nullptr;
  const char* p = name;
  while (*p) {
    const std::size_t len = std::strcspn(p, ".@");
    if (len > 0) {
      if (n == cap) {
        // The size keeps one entry beyond the capacity for the terminator: going from 8 to 16
        // names takes 17 pointers. If realloc fails the old list is still valid, and since list is
        // not overwritten it can be freed below.
        auto** grown = static_cast<char**>(std::realloc(list, (cap * 2 + 1) * sizeof(char*)));
        if (!grown) goto nomem;
        list = grown;
        cap *= 2;
      }
      list[n] = strndup(p, len);
      if (!list[n]) goto nomem;
      // Written after every name because realloc does not clear the entries it adds.
      list[++n] = nullptr;
    }
    p += len;
    if (*p) ++p;
  }
  return list;
nomem:
  // Frees exactly the n names stored so far; n is raised only after a copy has succeeded.
  for (std::size_t i = 0; i < n; ++i) std::free(list[i]);
  std::free(list);
  return nullptr;
}

}  // extern "C"
