// Outside input of the session layer: the first byte picks the reader, the
// rest is its input. URLs and filters come from callers and servers
// (referrals); DNs come from callers; configuration lines from a file; control values and response controls come from servers.
//
// Filters and DNs are also read back: a filter's encoding, written out again
// as text in one canonical form, must encode to the same bytes; a DN's
// canonical text must parse to itself, with the same RDNs the other entry
// points see. So a wrong reading fails as well as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ber/BerElement.h"
#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "session/LDAPControl.h"
#include "session/LDAPURLDesc.h"
#include "session/ldap_conf.h"
#include "session/ldap_dn.h"
#include "session/ldap_filter.h"
#include "session/ldap_result.h"
#include "session/ldap_vendor_controls.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// One BER element of the encoder's output: its tag and contents.
struct Tlv {
  unsigned tag = 0;
  std::string body;
};

// Reads the element at *at; false when the bytes are not one whole element.
bool ReadTlv(const std::string& b, std::size_t* at, Tlv* out) {
  std::size_t i = *at;
  if (i + 2 > b.size()) return false;
  out->tag = static_cast<unsigned char>(b[i++]);
  std::size_t len = static_cast<unsigned char>(b[i++]);
  if (len & 0x80) {
    const std::size_t n = len & 0x7f;
    if (n == 0 || n > 4 || i + n > b.size()) return false;
    len = 0;
    for (std::size_t k = 0; k < n; ++k) len = len << 8 | static_cast<unsigned char>(b[i++]);
  }
  if (len > b.size() - i) return false;
  out->body = b.substr(i, len);
  *at = i + len;
  return true;
}

std::vector<Tlv> ReadAll(const std::string& b) {
  std::vector<Tlv> all;
  std::size_t at = 0;
  Tlv t;
  while (at < b.size()) {
    Check(ReadTlv(b, &at, &t));
    all.push_back(t);
  }
  return all;
}

// Every byte but letters and digits as \hh, so no value's blank, star,
// parenthesis or backslash is read as syntax.
std::string Escaped(const std::string& v) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : v) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('\\');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// An attribute the canonical form can write as it stands. One that begins
// with an operator character came from an item without parentheses, where
// it is not read as an operator; the canonical form adds parentheses.
bool Writable(const std::string& attr, bool* ok) {
  if (!attr.empty() && std::strchr("&|!", attr[0])) *ok = false;
  return *ok;
}

// The canonical text of one encoded filter; *ok false when it has none.
std::string FilterText(const Tlv& f, bool* ok) {
  switch (f.tag) {
    case 0xA0:
    case 0xA1:
    case 0xA2: {
      std::string s = f.tag == 0xA0 ? "(&" : f.tag == 0xA1 ? "(|" : "(!";
      for (const Tlv& c : ReadAll(f.body)) s += FilterText(c, ok);
      return s + ")";
    }
    case 0x87:
      Writable(f.body, ok);
      return "(" + f.body + "=*)";
    case 0xA3:
    case 0xA5:
    case 0xA6:
    case 0xA8: {
      const std::vector<Tlv> parts = ReadAll(f.body);
      Check(parts.size() == 2 && parts[0].tag == 0x04 && parts[1].tag == 0x04);
      Writable(parts[0].body, ok);
      const char* op = f.tag == 0xA3 ? "=" : f.tag == 0xA5 ? ">=" : f.tag == 0xA6 ? "<=" : "~=";
      return "(" + parts[0].body + op + Escaped(parts[1].body) + ")";
    }
    case 0xA4: {
      const std::vector<Tlv> parts = ReadAll(f.body);
      Check(parts.size() == 2 && parts[0].tag == 0x04 && parts[1].tag == 0x30);
      Writable(parts[0].body, ok);
      std::string v;
      for (const Tlv& piece : ReadAll(parts[1].body)) {
        Check(piece.tag >= 0x80 && piece.tag <= 0x82);
        if (piece.tag != 0x80 && v.empty()) v = "*";
        v += Escaped(piece.body);
        if (piece.tag != 0x82) v += "*";
      }
      // Stars alone are refused: every list the encoder writes has a piece.
      Check(!v.empty());
      return "(" + parts[0].body + "=" + v + ")";
    }
    case 0xA9: {
      std::string rule, type, value;
      bool dn = false;
      for (const Tlv& part : ReadAll(f.body)) {
        if (part.tag == 0x81) rule = part.body;
        else if (part.tag == 0x82) type = part.body;
        else if (part.tag == 0x83) value = part.body;
        else if (part.tag == 0x84 && part.body.size() == 1) dn = part.body[0] != 0;
        else Check(false);
      }
      Writable(type, ok);
      return "(" + type + (dn ? ":dn" : "") + (rule.empty() ? "" : ":" + rule) + ":=" + Escaped(value) + ")";
    }
    default:
      Check(false);
      return {};
  }
}

// Encodes without translation: the bytes, or false for a refused filter.
bool Encode(const std::string& text, std::string* out) {
  BerElement* ber = fber_alloc();
  if (!ber) return false;
  const bool ok = put_filter(ber, text.c_str(), 1) == 0;
  if (ok) out->assign(ber->ber_buf, static_cast<std::size_t>(ber->ber_ptr - ber->ber_buf));
  fber_free(ber);
  return ok;
}

void FilterRoundTrip(const std::string& in) {
  std::string first;
  if (!Encode(in, &first)) return;
  // A filter text that is taken encodes exactly one filter: none, or two
  // side by side, would not be a search request a server accepts.
  const std::vector<Tlv> all = ReadAll(first);
  Check(all.size() == 1);
  bool ok = true;
  std::string text;
  for (const Tlv& f : all) text += FilterText(f, &ok);
  if (!ok) return;
  std::string again;
  Check(Encode(text, &again));
  Check(again == first);
}

// The RDNs of a parsed DN as canonical texts, with types or without.
std::vector<std::string> RdnTexts(const LDAPParsedDn* dn) {
  std::vector<std::string> out;
  for (const LDAPDnRdn* r = dn->rdns; r; r = r->next) {
    std::string s;
    for (const LDAPDnAva* a = r->avas; a; a = a->next) {
      if (a != r->avas) s += "+";
      char* esc = ldap_dn_escape_value(a->value);
      Check(esc != nullptr);
      s += std::string(a->type) + "=" + esc;
      std::free(esc);
    }
    out.push_back(s);
  }
  return out;
}

void DnRoundTrip(const std::string& in) {
  int err = 0;
  LDAPParsedDn* dn = ldap_parse_dn(in.c_str(), DN_ORDER_AS_WRITTEN, &err);
  if (!dn) return;
  const std::string text = dn->text;
  const std::vector<std::string> rdns = RdnTexts(dn);
  ldap_free_parsed_dn(dn);
  // The canonical text reads back as itself.
  LDAPParsedDn* again = ldap_parse_dn(text.c_str(), DN_ORDER_AS_WRITTEN, &err);
  Check(again != nullptr);
  Check(text == again->text);
  Check(RdnTexts(again) == rdns);
  ldap_free_parsed_dn(again);
  // ldap_explode_dn gives the same RDNs (a text without "=" and "," is a
  // DNS-style name to it, not a DN).
  if (in.find_first_of("=,") == std::string::npos) return;
  char** parts = ldap_explode_dn(in.c_str(), 0);
  Check(parts != nullptr);
  std::size_t n = 0;
  for (; parts[n]; ++n) {
    Check(n < rdns.size() && rdns[n] == parts[n]);
    std::free(parts[n]);
  }
  std::free(parts);
  Check(n == rdns.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  berval bv{in.size(), in.data()};
  switch (data[0] % 7) {
    case 0: {
      LDAPURLDesc* d = nullptr;
      if (ldap_url_parse(in.c_str(), &d) == 0) ldap_free_urldesc(d);
      break;
    }
    case 1: {
      BerElement* ber = fber_alloc();
      put_filter(ber, in.c_str(), 0);
      fber_free(ber);
      FilterRoundTrip(in);
      break;
    }
    case 2: {
      if (BerElement* ber = fber_init2(&bv)) {
        LDAPControl** list = nullptr;
        if (get_ctrls_from_ber(ber, &list) == 0) ldap_controls_free(list);
        fber_free(ber);
      }
      break;
    }
    case 3: {
      const char* oids[] = {LDAP_CONTROL_PAGEDRESULTS, LDAP_CONTROL_SORTRESPONSE, LDAP_CONTROL_VLVRESPONSE,
                            LDAP_CONTROL_ENTRYCHANGE, LDAP_CONTROL_PWDPOLICY};
      for (const char* oid : oids) {
        LDAPControl c{const_cast<char*>(oid), bv, 0};
        LDAPControl* list[] = {&c, nullptr};
        unsigned long a = 0, b = 0;
        berval* cookie = nullptr;
        char* text = nullptr;
        int x = 0, y = 0;
        long z = 0;
        if (ldap_parse_page_control(nullptr, list, &a, &cookie) == 0) ber_bvfree(cookie);
        ldap_parse_sort_control(nullptr, list, &a, &text);
        std::free(text);
        cookie = nullptr;
        ldap_parse_vlv_control(nullptr, list, &a, &b, &cookie, &x);
        ber_bvfree(cookie);
        text = nullptr;
        ldap_parse_entrychange_control(nullptr, list, &x, &text, &y, &z);
        std::free(text);
        ldap_parse_pwdpolicy_response(list, &x, &y, &z);
      }
      break;
    }
    case 4: {
      LDAPEffectivePolicy* p = nullptr;
      if (ldap_parse_effective_pwdpolicy_response(LDAP_EXOP_EFFECTIVE_PWDPOLICY_RESPONSE, &bv, &p) == 0)
        ldap_free_effective_pwdpolicy(p);
      LDAPControl c{const_cast<char*>(LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE), bv, 0};
      LDAPControl* list[] = {&c, nullptr};
      LDAPLimitResponse* r = nullptr;
      if (ldap_parse_limit_num_values_response(nullptr, list, &r) == 0) ldap_free_limit_num_values_response(r);
      break;
    }
    case 5: {
      int err = 0;
      ldap_free_parsed_dn(ldap_parse_dn(in.c_str(), DN_ORDER_SORTED, &err));
      char** parts = ldap_explode_dn(in.c_str(), 0);
      if (parts) {
        for (char** p = parts; *p; ++p) std::free(*p);
        std::free(parts);
      }
      std::free(ldap_dn2ufn(in.c_str()));
      DnRoundTrip(in);
      break;
    }
    case 6: {
      LDAPConfEntry e{};
      ldap_parse_conf_line(&e, in.c_str());
      break;
    }
  }
  return 0;
}
