#include "runtime/ldap_mask.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_nothrow.h"

namespace {

std::string text_or_empty(const char* text) { return text ? text : ""; }

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* const kPasswordAttributes[] = {"userpassword", "authpassword", "unicodepwd"};

// Reads a BER tag and definite length at pos; on success *content is the
// content's offset and *clen its length, both within len.
bool read_header(const unsigned char* b, std::size_t len, std::size_t pos, unsigned char* tag, std::size_t* content,
                 std::size_t* clen) {
  if (pos + 2 > len) return false;
  *tag = b[pos];
  if ((*tag & 0x1F) == 0x1F) return false;  // no multi-byte tags in LDAP
  std::size_t p = pos + 1;
  std::size_t l = b[p++];
  if (l & 0x80) {
    std::size_t n = l & 0x7F;
    if (n == 0 || n > sizeof(std::size_t) || p + n > len) return false;
    l = 0;
    for (std::size_t i = 0; i < n; ++i) l = (l << 8) | b[p++];
  }
  if (l > len - p) l = len - p;  // a cut buffer: mask what is there
  *content = p;
  *clen = l;
  return true;
}

// What a masked byte becomes: "x" in what is shown; a zero byte where the
// masked places must be found again (a text never holds one there).
constexpr unsigned char kShown = 'x';

void mask_range(unsigned char* b, std::size_t from, std::size_t n, unsigned char fill) {
  std::memset(b + from, fill, n);
}

// Masks the content of every element inside [content, end).
void mask_elements(unsigned char* b, std::size_t content, std::size_t end, unsigned char fill) {
  unsigned char tag;
  for (std::size_t p = content; p < end;) {
    std::size_t vc, vl;
    if (!read_header(b, end, p, &tag, &vc, &vl)) break;
    mask_range(b, vc, vl, fill);
    p = vc + vl;
  }
}

// Masks the value(s) after an attribute description ending at pos, which
// was encoded with tag desc_tag (0 when it is not known to be a whole
// element): a SET OF values (entries), a single OCTET STRING (equality,
// ordering and approximate filters), the SEQUENCE of substrings of a
// substring filter, or the [3] match value of an extensible filter.
// Returns false when the bytes are not BER there.
bool mask_values_at(unsigned char* b, std::size_t len, std::size_t pos, unsigned char desc_tag, unsigned char fill) {
  unsigned char tag;
  std::size_t content, clen;
  if (!read_header(b, len, pos, &tag, &content, &clen)) return false;
  if (tag == 0x04 || (tag == 0x83 && desc_tag == 0x82)) {
    mask_range(b, content, clen, fill);
    return true;
  }
  if (tag == 0x31 || (tag == 0x30 && desc_tag == 0x04)) {
    mask_elements(b, content, content + clen, fill);
    return true;
  }
  return false;
}

// Without BER structure (text, such as a filter), skips the operator
// ("=", "~=", ">=", "<=", ":=") and masks everything up to the closing
// parenthesis, a control character or the end: blanks and characters beyond
// ASCII belong to the value too, and no part of it may stay readable.
void mask_text_at(unsigned char* b, std::size_t len, std::size_t pos, unsigned char fill) {
  while (pos < len && b[pos] && std::strchr("=:~<> ", b[pos])) ++pos;
  for (; pos < len; ++pos) {
    unsigned char c = b[pos];
    if (c < 0x20 || c == ')' || c == 0x7F) break;
    b[pos] = fill;
  }
}

// The tag of the element whose content is the `n` bytes at `at`, read from
// the tag and length in front of them (a length in short form or in 1 to 4
// octets); 0 when the bytes in front are no such header.
unsigned char tag_of_element_at(const unsigned char* b, std::size_t at, std::size_t n) {
  if (n < 0x80) return at >= 2 && b[at - 1] == n ? b[at - 2] : 0;
  for (std::size_t k = 1; k <= 4; ++k) {
    if (at < k + 2 || b[at - 1 - k] != (0x80 | k)) continue;
    std::size_t v = 0;
    for (std::size_t j = at - k; j < at; ++j) v = (v << 8) | b[j];
    if (v == n) return b[at - 2 - k];
  }
  return 0;
}

void mask_password_attributes(unsigned char* b, std::size_t len, unsigned char fill = kShown) {
  for (const char* word : kPasswordAttributes) {
    std::size_t wl = std::strlen(word);
    for (std::size_t i = 0; i + wl <= len; ++i) {
      bool match = true;
      for (std::size_t k = 0; k < wl && match; ++k)
        match = std::tolower(b[i + k]) == static_cast<unsigned char>(word[k]);
      if (!match) continue;
      std::size_t after = i + wl;
      // Attribute options such as ";binary" belong to the description.
      while (after < len && b[after] == ';') {
        ++after;
        while (after < len && (std::isalnum(b[after]) || b[after] == '-')) ++after;
      }
      if (!mask_values_at(b, len, after, tag_of_element_at(b, i, after - i), fill)) mask_text_at(b, len, after, fill);
      i = after;
    }
  }
}

// BindRequest ::= [APPLICATION 0] { version, name, authentication }; the
// credentials are the simple [0] value or the SASL [3] credentials.
void mask_bind_op(unsigned char* b, std::size_t len, std::size_t pos) {
  unsigned char tag;
  std::size_t content, clen;
  if (!read_header(b, len, pos, &tag, &content, &clen) || tag != 0x60) return;
  std::size_t end = content + clen, p = content;
  for (int field = 0; field < 2; ++field) {  // version, name
    std::size_t c, l;
    if (!read_header(b, end, p, &tag, &c, &l)) return;
    p = c + l;
  }
  std::size_t c, l;
  if (!read_header(b, end, p, &tag, &c, &l)) return;
  if (tag == 0x80) {
    mask_range(b, c, l, kShown);
  } else if (tag == 0xA3) {
    std::size_t mc, ml;
    if (!read_header(b, c + l, c, &tag, &mc, &ml)) return;  // mechanism
    std::size_t cc, cl;
    if (read_header(b, c + l, mc + ml, &tag, &cc, &cl) && tag == 0x04) mask_range(b, cc, cl, kShown);
  }
}

void mask_bind_request(unsigned char* b, std::size_t len) {
  if (len < 2) return;
  if (b[0] == 0x60) {
    mask_bind_op(b, len, 0);
    return;
  }
  unsigned char tag;
  std::size_t content, clen;
  if (!read_header(b, len, 0, &tag, &content, &clen) || tag != 0x30) return;
  std::size_t c, l;
  if (!read_header(b, len, content, &tag, &c, &l) || tag != 0x02) return;  // message id
  mask_bind_op(b, len, c + l);
}

// The longest dump that shows its bytes (see ldap_debug_dump).
constexpr long kDumpMaxData = 32767;

void dump_masked_part(const void* whole, long whole_len, long from, long len) {
  if (!ldap_debug_category_on(TRC_BER)) return;
  const bool in_range = whole && from >= 0 && from <= whole_len;
  if (!in_range || len <= 0 || len > whole_len - from) {
    // The heading only: bytes that cannot be masked with their whole are
    // never shown.
    ldap_debug_dump(in_range && len <= 0 ? static_cast<const unsigned char*>(whole) + from : nullptr, len, nullptr);
    return;
  }
  if (len > kDumpMaxData) {
    // A dump this long shows its heading only: nothing to mask.
    ldap_debug_dump(static_cast<const unsigned char*>(whole) + from, len, nullptr);
    return;
  }
  auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(whole_len) + 1));
  if (!copy) return;
  std::memcpy(copy, whole, static_cast<std::size_t>(whole_len));
  copy[whole_len] = 0;
  ldap_mask_secrets(copy, static_cast<std::size_t>(whole_len));
  ldap_debug_dump(copy + from, len, nullptr);
  std::free(copy);
}

void dump_masked(const void* bytes, long len) { dump_masked_part(bytes, len, 0, len); }

}  // namespace

void ldap_mask_secrets(unsigned char* bytes, std::size_t len) {
  if (!bytes || len == 0) return;
  mask_bind_request(bytes, len);
  mask_password_attributes(bytes, len);
}

std::string ldap_masked_text(const char* text) { return ldap_masked_text(text, text ? std::strlen(text) : 0); }

namespace {

// What a traced text shows when there is no memory for its masked copy: a
// short text needs none of its own.
constexpr const char* kNoMemoryText = "<no memory>";

std::string masked_url(const char* url);

}  // namespace

std::string ldap_masked_text(const char* text, std::size_t len) {
  return ldap_no_throw(std::string(kNoMemoryText), [&] {
    std::string copy(text ? text : "", text ? len : 0);
    if (!copy.empty()) mask_password_attributes(reinterpret_cast<unsigned char*>(copy.data()), copy.size());
    return copy;
  });
}

std::string ldap_masked_url(const char* url) {
  return ldap_no_throw(std::string(kNoMemoryText), [&] { return masked_url(url); });
}

namespace {

std::string masked_url(const char* url) {
  std::string copy = text_or_empty(url);
  if (copy.find('%') == std::string::npos) return ldap_masked_text(copy.c_str(), copy.size());
  // The URL as its parser reads it, each "%hh" one byte, with where each
  // byte came from. "%00" stays three bytes: the parser refuses it, and a
  // zero byte marks what was masked below.
  std::string plain;
  std::vector<std::size_t> from;
  for (std::size_t i = 0; i < copy.size();) {
    from.push_back(i);
    const int h = i + 2 < copy.size() && copy[i] == '%' ? hexval(copy[i + 1]) : -1;
    const int l = h >= 0 ? hexval(copy[i + 2]) : -1;
    if (l >= 0 && (h | l) != 0) {
      plain += static_cast<char>(h * 16 + l);
      i += 3;
    } else {
      plain += copy[i++];
    }
  }
  from.push_back(copy.size());
  mask_password_attributes(reinterpret_cast<unsigned char*>(plain.data()), plain.size(), 0);
  for (std::size_t k = 0; k < plain.size(); ++k)
    if (plain[k] == '\0') std::memset(copy.data() + from[k], kShown, from[k + 1] - from[k]);
  return copy;
}

}  // namespace

void ber_dump_masked(const void* bytes, long len) { dump_masked(bytes, len); }

void ldap_dump_masked(const void* bytes, long len) { dump_masked(bytes, len); }

void ldap_dump_masked_part(const void* whole, long whole_len, long from, long len) {
  dump_masked_part(whole, whole_len, from, len);
}

bool ldap_is_password_attribute(const char* description) {
  if (description == nullptr) return false;
  const std::size_t type = std::strcspn(description, ";");
  for (const char* word : kPasswordAttributes)
    if (std::strlen(word) == type && strncasecmp(description, word, type) == 0) return true;
  return false;
}
