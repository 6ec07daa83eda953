// Filter encoder.
#include "session/ldap_filter.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ber/BerElement.h"
#include "ber/fber_encode.h"
#include "codeset/ldap_xlate.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_nothrow.h"
#include "runtime/ldap_mask.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The filter text with, for each "(", the index of its ")" (npos when it has
// none); escaped characters count as neither. Made in one pass, so that no
// level of a nested filter scans or copies the text of the levels inside it.
struct FilterText {
  const std::string& s;
  std::vector<std::size_t> close;
  std::size_t deepest = 0;  // deepest nesting of parentheses

  explicit FilterText(const std::string& text) : s(text), close(text.size(), std::string::npos) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\') {
        ++i;  // the escaped character is not counted
      } else if (s[i] == '(') {
        open.push_back(i);
        if (open.size() > deepest) deepest = open.size();
      } else if (s[i] == ')' && !open.empty()) {
        close[open.back()] = i;
        open.pop_back();
      }
    }
  }
  // The ")" of the "(" at `at` when it lies before `end`, else npos.
  std::size_t close_of(std::size_t at, std::size_t end) const {
    return close[at] < end ? close[at] : std::string::npos;
  }
};

// Leading white space removed; trailing removed unless escaped.
std::string trim_value(const std::string& v) {
  std::size_t b = 0;
  while (b < v.size() && is_ws(v[b])) ++b;
  std::size_t e = v.size();
  while (e > b && is_ws(v[e - 1]) && !(e - 1 > b && v[e - 2] == '\\')) --e;
  return v.substr(b, e - b);
}

int put_octets(BerElement* ber, unsigned long tag, const std::string& v) {
  return fber_put_ostring(ber, v.data(), v.size(), static_cast<long>(tag), 0) == 0 ? 0 : -1;
}

// Unescapes into `out`. A filter's values are sent as counted bytes, so
// "\00" is the zero byte it names there (a binary value holding one is
// matched, not the three characters). A text handed back in place as a C
// string keeps "\00" as written instead (`keep_zero`), as a zero byte would
// end it.
int unescape_value(const std::string& in, std::string& out, bool keep_zero = false) {
  out.clear();
  if (in.find('\\') == std::string::npos) {
    out = in;
    return 0;
  }
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return -1;
    int h = hexval(in[i + 1]), l = hexval(in[i + 2]);
    if (h < 0 || l < 0) return -1;
    if (h == 0 && l == 0 && keep_zero) out += in.substr(i, 3);
    else out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return 0;
}

int put_extensible(BerElement* ber, const std::string& attr_part, const std::string& value) {
  // attr_part is the text before ":=" ; it must itself hold a colon.
  std::size_t c1 = attr_part.find(':');
  if (c1 == std::string::npos) return -1;
  std::string type = attr_part.substr(0, c1);
  std::string rest = attr_part.substr(c1 + 1);
  bool dnattrs = false;
  if (rest.empty() || rest[0] == ':') return -1;
  // "dn" (in any case) right after the type asks for the DN's attributes
  // too, whether a rule follows ("cn:dn:rule:=x") or not ("cn:dn:=x"):
  // taken for a rule named "dn", the second would be sent as a match no
  // server knows, answered with no entries and success.
  if (rest.size() >= 2 && strncasecmp(rest.c_str(), "dn", 2) == 0 && (rest.size() == 2 || rest[2] == ':')) {
    dnattrs = true;
    rest = rest.size() == 2 ? std::string() : rest.substr(3);
    if (!rest.empty() && rest[0] == ':') return -1;
  }
  std::string rule = rest;
  if (!rule.empty() && rule.back() == ':') return -1;
  // A match with neither a type nor a rule names nothing to match with
  // (":dn::=x"); a server takes it for a broken request.
  if (type.empty() && rule.empty()) return -1;
  // The match value is escaped in the text like every other filter value.
  std::string raw;
  if (unescape_value(value, raw) != 0) return -1;
  if (fber_start_seqorset(ber, 169, 0x30) != 0) return -1;
  if (!rule.empty() && put_octets(ber, 129, rule) != 0) return -1;
  if (!type.empty() && put_octets(ber, 130, type) != 0) return -1;
  if (put_octets(ber, 131, raw) != 0) return -1;
  if (fber_put_boolean(ber, dnattrs ? 1 : 0, 132) != 0) return -1;
  return fber_put_seqorset(ber) == 0 ? 0 : -1;
}

int put_simple(BerElement* ber, const std::string& item) {
  if (tracing()) ldap_debug_printf(TRC_BER, "put_simple_filter %s\n", ldap_masked_text(item.c_str()).c_str());
  std::size_t eq = item.find('=');
  if (eq == std::string::npos || eq == 0) return -1;
  std::string value = trim_value(item.substr(eq + 1));
  std::string attr = item.substr(0, eq);
  // An attribute description never holds a parenthesis: "((cn=a))" is a
  // broken filter, not an equality on the attribute "(cn".
  if (attr.find_first_of("()") != std::string::npos) return -1;
  char kind = attr.back();
  long tag = 163;
  switch (kind) {
    case '<': tag = 166; attr.pop_back(); break;
    case '>': tag = 165; attr.pop_back(); break;
    case '~': tag = 168; attr.pop_back(); break;
    case ':':
      attr.pop_back();
      return put_extensible(ber, attr, value);
    default:
      if (value == "*") tag = 135;
      else if (value.find('*') != std::string::npos) tag = 164;
      break;
  }
  if (attr.empty()) return -1;
  if (tag == 135) return fber_put_ostring(ber, attr.data(), attr.size(), 135, 0) == 0 ? 0 : -1;
  if (tag == 164) {
    // The protocol's list of substrings holds one piece at least: stars
    // alone ("**") would go out as an empty list, which a server reads as
    // a filter matching nothing and answers with success.
    if (value.find_first_not_of('*') == std::string::npos) return -1;
    if (fber_start_seqorset(ber, 164, 0x30) != 0 || put_octets(ber, 0x04, attr) != 0 ||
        fber_start_seqorset(ber, 0x30, 0x30) != 0)
      return -1;
    std::size_t start = 0;
    bool first = true;
    for (;;) {
      std::size_t star = value.find('*', start);
      bool last = star == std::string::npos;
      std::string piece = value.substr(start, last ? std::string::npos : star - start);
      if (!piece.empty()) {
        std::string raw;
        if (unescape_value(piece, raw) != 0) return -1;
        if (put_octets(ber, first ? 128 : (last ? 130 : 129), raw) != 0) return -1;
      }
      if (last) break;
      first = false;
      start = star + 1;
    }
    if (fber_put_seqorset(ber) != 0 || fber_put_seqorset(ber) != 0) return -1;
    return 0;
  }
  std::string raw;
  if (unescape_value(value, raw) != 0) return -1;
  if (fber_start_seqorset(ber, tag, 0x30) != 0 || put_octets(ber, 0x04, attr) != 0 || put_octets(ber, 0x04, raw) != 0 ||
      fber_put_seqorset(ber) != 0)
    return -1;
  return 0;
}

int put_filter_text(BerElement* ber, const FilterText& t, std::size_t begin, std::size_t end);

// The items of an AND or OR, or the one of a NOT: s[begin, end). *items
// gets their number.
int put_filter_list(BerElement* ber, const FilterText& t, std::size_t begin, std::size_t end, int* items) {
  const std::string& s = t.s;
  std::size_t i = begin;
  *items = 0;
  for (;;) {
    while (i < end && is_ws(s[i])) ++i;
    if (i >= end) return 0;
    if (s[i] != '(') return -1;
    std::size_t close = t.close_of(i, end);
    if (close == std::string::npos) return -1;
    if (put_filter_text(ber, t, i, close + 1) != 0) return -1;
    ++*items;
    i = close + 1;
  }
}

// The filter s[begin, end): exactly one filter. Nothing at all (an empty
// or blank text) or two filters side by side would leave the request
// without its filter or with a stray element in place of the attribute
// list, which a server answers by dropping the connection.
int put_filter_text(BerElement* ber, const FilterText& t, std::size_t begin, std::size_t end) {
  const std::string& s = t.s;
  int depth = 0;
  int items = 0;
  std::size_t i = begin;
  while (i < end) {
    char c = s[i];
    // Blanks around the filter are tabs and line ends as well as spaces: a
    // filter read from a file or typed over several lines is still one.
    if (is_ws(c)) {
      ++i;
      continue;
    }
    if (c == '(') {
      if (++items > 1) return -1;
      const std::size_t open = i;
      ++i;
      while (i < end && is_ws(s[i])) ++i;
      ++depth;
      if (i < end && (s[i] == '&' || s[i] == '|' || s[i] == '!')) {
        long tag = s[i] == '&' ? 160 : (s[i] == '|' ? 161 : 162);
        if (tracing()) ldap_debug_printf(TRC_BER, tag == 160 ? "put_filter: AND\n" : tag == 161 ? "put_filter: OR\n" : "put_filter: NOT\n");
        std::size_t close = t.close_of(open, end);
        if (close == std::string::npos) return -1;
        std::size_t first = i + 1;
        while (first < close && is_ws(s[first])) ++first;
        if (first == close) return -1;  // nothing inside
        if (fber_start_seqorset(ber, tag, 0x30) != 0) return -1;
        int listed = 0;
        if (put_filter_list(ber, t, i + 1, close, &listed) != 0) return -1;
        // A NOT holds exactly one filter. A server reads the one it expects
        // and takes what follows for the enclosing AND or OR: "(!(a=1)(b=2))"
        // would be sent as something the caller never wrote.
        if (tag == 162 && listed != 1) return -1;
        if (fber_put_seqorset(ber) != 0) return -1;
        --depth;
        i = close + 1;
      } else {
        if (tracing()) ldap_debug_printf(TRC_BER, "put_filter: simple\n");
        std::size_t close = t.close_of(open, end);
        if (close == std::string::npos) return -1;
        if (put_simple(ber, s.substr(i, close - i)) != 0) return -1;
        --depth;
        i = close + 1;
      }
      continue;
    }
    if (c == ')') {
      if (tracing()) ldap_debug_printf(TRC_BER, "put_filter: end\n");
      if (--depth < 0) return -1;
      if (fber_put_seqorset(ber) != 0) return -1;
      ++i;
      continue;
    }
    if (tracing()) ldap_debug_printf(TRC_BER, "put_filter: default\n");
    if (++items > 1) return -1;
    std::string item = trim_value(s.substr(i, end - i));
    if (put_simple(ber, item) != 0) return -1;
    i = end;
  }
  return depth == 0 && items == 1 ? 0 : -1;
}

}  // namespace

int compress_hex(char* value) {
  if (tracing()) ldap_debug_printf(TRC_BER, "compress_hex: %s\n", value);
  if (!std::strchr(value, '\\')) return 0;
  std::string out;
  if (unescape_value(value, out, true) != 0) return -1;
  std::memcpy(value, out.data(), out.size());
  value[out.size()] = '\0';
  if (tracing()) ldap_debug_printf(TRC_BER, "compress_hex: %s\n", value);
  return 0;
}

namespace {

int encode_filter(BerElement* ber, const char* filter, int nested) {
  std::string text(filter);
  if (!nested && !(ber->ber_notrans && *ber->ber_notrans)) {
    char* buf = strdup(filter);
    if (!buf) return -1;
    unsigned long len = std::strlen(buf);
    if (xlate_local_to_utf8(&buf, &len, 1) != 0) {
      // A failed translation leaves the input with the caller.
      std::free(buf);
      return -1;
    }
    text.assign(buf, len);
    std::free(buf);
    // An overline before the first operator stands for "~" (code pages that
    // map the tilde to the overline).
    std::size_t stop = text.find_first_of("<=>");
    if (stop == std::string::npos) stop = text.size();
    std::string head;
    for (std::size_t p = 0; p < stop;) {
      if (text.compare(p, 3, "\xE2\x80\xBE") == 0 && p + 3 <= stop) {
        head += '~';
        p += 3;
      } else {
        head += text[p++];
      }
    }
    text = head + text.substr(stop);
  }
  // Each level of a filter opens one BER construct: a filter nested deeper
  // than the encoder's construct stack cannot be sent, and is refused before
  // any of it is encoded.
  const FilterText t(text);
  if (t.deepest > static_cast<std::size_t>(FBER_MAX_CONSTRUCTS)) {
    if (tracing()) ldap_debug_printf(TRC_BER, "put_filter: nested deeper than %d\n", FBER_MAX_CONSTRUCTS);
    return -1;
  }
  return put_filter_text(ber, t, 0, text.size());
}

}  // namespace

int put_filter(BerElement* ber, const char* filter, int nested) {
  if (!ber || !filter) return -1;
  // The filter's text, its pieces and the table of its parentheses are C++
  // strings and vectors: a filter with no memory to take apart is refused.
  return ldap_no_throw(-1, [&] { return encode_filter(ber, filter, nested); });
}
