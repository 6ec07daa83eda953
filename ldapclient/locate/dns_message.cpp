#include "locate/dns_message.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <cstring>
#include <string_view>

#include "locate/server_list.h"
#include "runtime/ldap_debug.h"

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr int kMaxPointerHops = 32;  // far more than any honest answer needs
constexpr std::size_t kMaxNameLength = 255;

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
}

// Case-insensitive comparison of dotted names, ignoring one final dot.
bool same_name(std::string_view a, std::string_view b) {
  if (!a.empty() && a.back() == '.') a.remove_suffix(1);
  if (!b.empty() && b.back() == '.') b.remove_suffix(1);
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The character-strings of one record's data.
bool read_strings(const std::uint8_t* p, const DnsRecord& r, std::vector<std::string_view>* out) {
  std::size_t off = r.rdata;
  const std::size_t end = r.rdata + r.rdlen;
  while (off < end) {
    std::size_t n = p[off++];
    if (n > end - off) return false;
    out->emplace_back(reinterpret_cast<const char*>(p + off), n);
    off += n;
  }
  return true;
}

bool parse_u16(std::string_view s, std::uint16_t* v) {
  if (s.empty() || s.size() > 5) return false;
  unsigned long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > 0xffff) return false;
  *v = static_cast<std::uint16_t>(n);
  return true;
}

// Text from outside that ends up in C texts, traces and the server file: no
// control characters (a NUL would cut it short, a line feed would add a line).
bool plain_text(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}
// A label of a name read from a packet: no blanks either.
bool host_text(std::string_view s) { return plain_text(s) && s.find(' ') == std::string_view::npos; }

// A name that becomes a server's host. The host list that ldap_init
// connects from is "host[:port]" words split at blanks, so a blank, ":",
// "[" or "]" would give another host, port or address than the record, and
// "%", "/", "@" or a backslash would be read as a zone, path or user part.
// All else is left alone: internationalised names come as UTF-8 bytes.
bool host_name_char(unsigned char c) {
  return c > 0x20 && c != 0x7f && c != '%' && c != '/' && c != '@' && c != '\\' && c != ':' && c != '[' &&
         c != ']';
}

// "[address]" with a well-formed IPv6 address and no zone: a URL host may be
// one, and it stays bracketed so that a port added after it is not taken
// for part of the address.
bool ipv6_literal(std::string_view s) {
  if (s.size() < 4 || s.front() != '[' || s.back() != ']' || s.size() - 2 >= INET6_ADDRSTRLEN) return false;
  char addr[INET6_ADDRSTRLEN];
  std::memcpy(addr, s.data() + 1, s.size() - 2);
  addr[s.size() - 2] = '\0';
  in6_addr bin{};
  return inet_pton(AF_INET6, addr, &bin) == 1;
}

// A DNS name (SRV, CNAME or TXT target) fit to be a server's host; such a
// target is never bracketed.
bool server_host_name(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!host_name_char(c)) return false;
  return true;
}

// The host of a service URL: a DNS name or a bracketed IPv6 address.
bool url_host_name(std::string_view s) { return server_host_name(s) || ipv6_literal(s); }

// A record naming a host that is refused (see server_host_name): only that
// record is passed over, the answer's other records still count.
constexpr int kRefusedHost = -1;

int txt_server(const std::uint8_t* p, const DnsRecord& r, const std::string& domain, DnsServer* s) {
  std::vector<std::string_view> strs;
  if (!read_strings(p, r, &strs)) return LDAP_DNS_INVALID_DATA;
  std::vector<std::string_view> words;
  if (strs.size() >= 4) {
    words.assign(strs.begin(), strs.begin() + 4);
  } else if (!strs.empty()) {
    std::string_view t = strs[0];
    while (words.size() < 4) {
      std::size_t b = t.find_first_not_of(' ');
      if (b == std::string_view::npos) break;
      t.remove_prefix(b);
      std::size_t e = t.find(' ');
      words.push_back(t.substr(0, e));
      t.remove_prefix(e == std::string_view::npos ? t.size() : e);
    }
  }
  if (words.size() < 4) return LDAP_DNS_INVALID_DATA;
  if (!parse_u16(words[0], &s->priority) || !parse_u16(words[1], &s->weight) || !parse_u16(words[2], &s->port))
    return LDAP_DNS_INVALID_DATA;
  std::string_view host = words[3];
  if (!server_host_name(host)) return kRefusedHost;
  if (host.back() == '.') {
    host.remove_suffix(1);
    s->host.assign(host);
  } else {
    s->host.assign(host);
    s->host += '.';
    s->host += domain;
  }
  if (s->host.empty()) return LDAP_DNS_INVALID_DATA;
  s->type = DNS_TYPE_TXT;
  return 0;
}

// A name inside one record's data: its in-place part must end inside it.
int rdata_name(const std::uint8_t* p, std::size_t len, const DnsRecord& r, std::size_t off, std::string* out) {
  std::size_t pos = off;
  int rc = dns_read_name(p, len, &pos, out);
  if (rc) return rc;
  return pos <= r.rdata + r.rdlen ? 0 : LDAP_DNS_INVALID_DATA;
}

}  // namespace

bool dns_build_query(std::uint16_t id, const std::string& name, std::uint16_t type,
                     std::vector<std::uint8_t>& out) {
  std::string_view n = name;
  if (!n.empty() && n.back() == '.') n.remove_suffix(1);
  if (n.empty() || n.size() > kMaxNameLength - 2) return false;
  out.clear();
  put16(out, id);
  put16(out, 0x0100);  // recursion desired
  put16(out, 1);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  for (;;) {
    std::size_t dot = n.find('.');
    std::string_view label = n.substr(0, dot);
    // A label the answer's question could not be read back with (see
    // dns_read_name) would leave every answer unrecognised until the time
    // is up.
    if (label.empty() || label.size() > 63 || !host_text(label)) return false;
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    n.remove_prefix(dot + 1);
  }
  out.push_back(0);
  put16(out, type);
  put16(out, DNS_CLASS_IN);
  return true;
}

int dns_read_name(const std::uint8_t* p, std::size_t len, std::size_t* off, std::string* out) {
  out->clear();
  std::size_t pos = *off;
  std::size_t after = 0;  // where the in-place part ends, once a pointer was taken
  bool jumped = false;
  int hops = 0;
  std::size_t wire = 1;  // encoded length: the final zero byte
  for (;;) {
    if (pos >= len) return LDAP_DNS_INVALID_DATA;
    std::uint8_t b = p[pos];
    if ((b & 0xC0) == 0xC0) {
      if (pos + 1 >= len) return LDAP_DNS_INVALID_DATA;
      if (++hops > kMaxPointerHops) return LDAP_DNS_INVALID_DATA;
      if (!jumped) after = pos + 2;
      jumped = true;
      pos = static_cast<std::size_t>(((b & 0x3F) << 8) | p[pos + 1]);
      continue;
    }
    if (b & 0xC0) return LDAP_DNS_INVALID_DATA;  // reserved label types
    ++pos;
    if (b == 0) break;
    if (b > len - pos) return LDAP_DNS_INVALID_DATA;
    wire += 1u + b;
    if (wire > kMaxNameLength) return LDAP_DNS_INVALID_DATA;
    std::string_view label(reinterpret_cast<const char*>(p + pos), b);
    if (!host_text(label)) return LDAP_DNS_INVALID_DATA;
    if (!out->empty()) *out += '.';
    out->append(label);
    pos += b;
  }
  *off = jumped ? after : pos;
  return 0;
}

int dns_parse_answer(const std::uint8_t* p, std::size_t len, std::uint16_t id, const std::string& name,
                     std::uint16_t type, DnsAnswer* out) {
  // Until id and question are known to be ours, a packet that cannot be
  // read is someone else's: it must not end the wait for the real answer.
  if (len < kHeaderSize) return DNS_NOT_OURS;
  if (get16(p) != id) return DNS_NOT_OURS;
  const std::uint16_t flags = get16(p + 2);
  if (!(flags & 0x8000)) return DNS_NOT_OURS;  // a query, not an answer
  // The question must be the one asked.
  if (get16(p + 4) != 1) return DNS_NOT_OURS;
  std::size_t off = kHeaderSize;
  std::string qname;
  if (dns_read_name(p, len, &off, &qname) || len - off < 4) return DNS_NOT_OURS;
  if (get16(p + off) != type || get16(p + off + 2) != DNS_CLASS_IN || !same_name(qname, name)) return DNS_NOT_OURS;
  off += 4;

  out->rcode = flags & 0x000F;
  out->truncated = (flags & 0x0200) != 0;
  out->records.clear();
  if (out->rcode) return 0;
  const std::uint16_t ancount = get16(p + 6);
  for (std::uint16_t i = 0; i < ancount; ++i) {
    std::string owner;
    int rc = dns_read_name(p, len, &off, &owner);
    if (rc == 0 && len - off < 10) rc = LDAP_DNS_INVALID_DATA;
    DnsRecord r{};
    if (rc == 0) {
      r.type = get16(p + off);
      r.rdlen = get16(p + off + 8);
      r.rdata = off + 10;
      if (r.rdlen > len - r.rdata) rc = LDAP_DNS_INVALID_DATA;
    }
    if (rc) {
      // A truncated answer may end inside a record: keep the whole ones.
      if (out->truncated) break;
      return rc;
    }
    out->records.push_back(r);
    off = r.rdata + r.rdlen;
  }
  return 0;
}

int dns_servers_from_answer(const std::uint8_t* p, std::size_t len, const DnsAnswer& answer,
                            const std::string& domain, std::vector<DnsServer>* out) {
  out->clear();
  bool refused = false;
  for (std::uint16_t want : {DNS_TYPE_SRV, DNS_TYPE_TXT, DNS_TYPE_CNAME}) {
    for (const DnsRecord& r : answer.records) {
      if (r.type != want) continue;
      DnsServer s{};
      s.type = want;
      if (want == DNS_TYPE_SRV) {
        if (r.rdlen < 7) return LDAP_DNS_INVALID_DATA;
        s.priority = get16(p + r.rdata);
        s.weight = get16(p + r.rdata + 2);
        s.port = get16(p + r.rdata + 4);
        if (int rc = rdata_name(p, len, r, r.rdata + 6, &s.host)) return rc;
        // The root as target says the service is not offered there.
        if (s.host.empty()) continue;
        if (!server_host_name(s.host)) {
          refused = true;
          continue;
        }
      } else if (want == DNS_TYPE_TXT) {
        int rc = txt_server(p, r, domain, &s);
        if (rc == kRefusedHost) {
          refused = true;
          continue;
        }
        if (rc) return rc;
      } else {
        if (int rc = rdata_name(p, len, r, r.rdata, &s.host)) return rc;
        if (s.host.empty()) continue;
        if (!server_host_name(s.host)) {
          refused = true;
          continue;
        }
      }
      out->push_back(std::move(s));
    }
    if (!out->empty()) break;
  }
  // Hosts that were all refused leave the name without a server to reach.
  if (out->empty() && refused) return LDAP_DNS_INVALID_DATA;
  return 0;
}

namespace {

// "ldap[s]://host[:port][/suffix[?...]]". False when the text is no such URL.
bool parse_service_url(std::string_view url, std::string* host, std::uint16_t* port, std::string* suffix,
                       int* sec_flag) {
  if (url.size() >= 7 && strncasecmp(url.data(), "ldap://", 7) == 0) {
    url.remove_prefix(7);
    *port = 389;
    *sec_flag = 1;
  } else if (url.size() >= 8 && strncasecmp(url.data(), "ldaps://", 8) == 0) {
    url.remove_prefix(8);
    *port = 636;
    *sec_flag = 2;
  } else {
    return false;
  }
  // A bracketed host ends at its "]"; any other at ":" or "/".
  std::size_t e = 0;
  if (!url.empty() && url.front() == '[') {
    e = url.find(']');
    if (e != std::string_view::npos) ++e;
    if (e < url.size() && url[e] != ':' && url[e] != '/') return false;
  } else {
    e = url.find_first_of(":/");
  }
  *host = std::string(url.substr(0, e));
  if (!url_host_name(*host)) return false;
  url.remove_prefix(e == std::string_view::npos ? url.size() : e);
  if (!url.empty() && url.front() == ':') {
    url.remove_prefix(1);
    std::size_t d = url.find('/');
    std::uint16_t v = 0;
    if (!parse_u16(url.substr(0, d), &v) || v == 0) return false;
    *port = v;
    url.remove_prefix(d == std::string_view::npos ? url.size() : d);
  }
  suffix->clear();
  if (!url.empty()) {  // starts with "/"
    url.remove_prefix(1);
    *suffix = std::string(url.substr(0, url.find('?')));
  }
  return true;
}

}  // namespace

int dns_apply_host_attributes(const std::uint8_t* p, std::size_t, const DnsAnswer& answer, ServerInfo* rec) {
  for (const DnsRecord& r : answer.records) {
    if (r.type != DNS_TYPE_TXT) continue;
    std::vector<std::string_view> strs;
    if (!read_strings(p, r, &strs)) continue;  // a malformed record gives nothing
    for (std::string_view s : strs) {
      std::size_t colon = s.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view name = s.substr(0, colon);
      std::string_view value = s.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (!plain_text(value)) continue;
      if (name == "service") {
        std::string host, suffix;
        std::uint16_t port = 0;
        int sec = 0;
        if (!parse_service_url(value, &host, &port, &suffix, &sec)) {
          if (ldap_debug_get_mask()) {
            std::string line(value);
            ldap_debug_printf(TRC_ERROR, "ldapdns: Invalid URL line: %s\n", line.c_str());
          }
          break;  // the rest of this record is not read
        }
        if (!server_info_set_text(&rec->host, host.c_str()) ||
            !server_info_set_text(&rec->suffix, suffix.empty() ? nullptr : suffix.c_str()))
          return LDAP_LOCATE_NO_MEMORY;
        rec->sec_flag = sec;
        if (rec->port == 0) rec->port = port;
      } else if (name == "ldaptype") {
        if (value.size() == 6 && strncasecmp(value.data(), "master", 6) == 0) rec->replica = 1;
        if (value.size() == 7 && strncasecmp(value.data(), "replica", 7) == 0) rec->replica = 2;
      } else if (name == "ldapvendor" || name == "ldapinfo") {
        if (value.empty()) continue;
        char** slot = name == "ldapvendor" ? &rec->vendor : &rec->info;
        if (!server_info_set_text_n(slot, value.data(), value.size())) return LDAP_LOCATE_NO_MEMORY;
      }
    }
  }
  return 0;
}
