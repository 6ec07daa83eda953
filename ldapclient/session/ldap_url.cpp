// LDAP URL parsing.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_mask.h"
#include "session/LDAPURLDesc.h"
#include "session/ldap_codes.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// In place: "%hh" becomes the byte it names. False for "%00": the parts of
// a URL are texts, and a zero byte would silently cut a host, DN, filter or
// attribute a server named ("cn=x%00,o=y" read as "cn=x").
bool unescape(char* s) {
  char* out = s;
  for (char* p = s; *p; ++p) {
    if (*p == '%' && hexval(p[1]) >= 0 && hexval(p[2]) >= 0) {
      *out = static_cast<char>(hexval(p[1]) * 16 + hexval(p[2]));
      if (*out++ == '\0') return false;
      p += 2;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  return true;
}

// Skips "<" and "URL:"; returns the scheme start and sets *bracket.
const char* skip_prefix(const char* url, bool* bracket) {
  *bracket = false;
  if (*url == '<') {
    *bracket = true;
    ++url;
  }
  if (std::strlen(url) >= 8 && strncasecmp(url, "URL:", 4) == 0) url += 4;
  return url;
}

// Length of the scheme prefix "ldap://" (7) or "ldaps://" (8), or 0.
std::size_t scheme_length(const char* p) {
  if (strncasecmp(p, "ldap://", 7) == 0) return 7;
  if (strncasecmp(p, "ldaps://", 8) == 0) return 8;
  return 0;
}

// Whether one of the extensions (the comma-separated text after a fourth
// "?") is marked critical ("!", also escaped). None is known here, and a
// critical one the client does not carry out makes the URL unusable: a
// server asking for it (a bind name, say) must not be answered as if it had
// not.
bool critical_extension(const char* exts) {
  for (const char* e = exts; *e;) {
    while (*e == ' ') ++e;
    if (*e == '!' || strncasecmp(e, "%21", 3) == 0) return true;
    const char* comma = std::strchr(e, ',');
    if (!comma) break;
    e = comma + 1;
  }
  return false;
}

// Whether the text between brackets can only be read as one IPv6 address:
// empty (no host), or two colons at least and no blank or control byte.
bool ipv6_literal(const char* host) {
  if (!*host) return true;
  int colons = 0;
  for (const char* c = host; *c; ++c) {
    if (static_cast<unsigned char>(*c) <= ' ') return false;
    colons += *c == ':';
  }
  return colons >= 2;
}

// A part whose unescaping gave a zero byte: the URL is refused as a whole.
int zero_byte(const char* part) {
  if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: zero byte in the %s\n", part);
  return LDAP_INVALID_SYNTAX;
}

}  // namespace

extern "C" {

int ldap_is_ldap_url(const char* text) {
  if (!text) return 0;
  bool bracket;
  return scheme_length(skip_prefix(text, &bracket)) ? 1 : 0;
}

void ldap_free_urldesc(LDAPURLDesc* d) {
  if (!d) return;
  std::free(d->lud_scheme);
  std::free(d->lud_host);
  std::free(d->lud_dn);
  if (d->lud_attrs) {
    for (char** a = d->lud_attrs; *a; ++a) std::free(*a);
    std::free(d->lud_attrs);
  }
  std::free(d->lud_filter);
  std::free(d->lud_string);
  std::free(d);
}

int ldap_url_parse_internal(const char* url, LDAPURLDesc** out) {
  if (tracing())
    ldap_debug_printf(TRC_API, "ldap_url_parse_internal(%s)\n", url ? ldap_masked_url(url).c_str() : "NULL");
  if (!out) return LDAP_PARAM_ERROR;
  *out = nullptr;
  if (!url) return LDAP_URL_ERR_NOTLDAP;
  auto* d = static_cast<LDAPURLDesc*>(std::calloc(1, sizeof(LDAPURLDesc)));
  if (!d) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: No memory for LDAPURLDesc\n");
    return LDAP_URL_ERR_MEM;
  }
  auto fail = [&](int rc) {
    ldap_free_urldesc(d);
    return rc;
  };
  bool bracket;
  const char* p = skip_prefix(url, &bracket);
  std::size_t slen = scheme_length(p);
  if (!slen) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: Not an LDAP URL\n");
    return fail(LDAP_URL_ERR_NOTLDAP);
  }
  bool secure = slen == 8;
  d->lud_scheme = strndup(p, slen - 3);
  d->lud_string = strdup(p + slen);
  if (!d->lud_scheme || !d->lud_string) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: No memory for copy of url\n");
    return fail(LDAP_URL_ERR_MEM);
  }
  char* rest = d->lud_string;
  if (bracket) {
    std::size_t n = std::strlen(rest);
    if (n && rest[n - 1] == '>') rest[n - 1] = '\0';
  }
  char* dnpart = std::strchr(rest, '/');
  if (dnpart) *dnpart++ = '\0';

  // Host and port.
  d->lud_port = secure ? -2 : -1;
  char* hostpart = rest;
  char* port = nullptr;
  bool ipv6 = false;
  if (char* close = std::strchr(hostpart, ']')) {
    // "[address]" or "[address]:port" and nothing else: text around the
    // brackets would otherwise be dropped unseen and another host or port
    // taken than the one the URL names.
    if (hostpart[0] != '[' || std::strchr(hostpart + 1, '[') || (close[1] != '\0' && close[1] != ':')) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: bad IPv6 address\n");
      return fail(LDAP_INVALID_SYNTAX);
    }
    hostpart = hostpart + 1;
    *close = '\0';
    // An IPv6 address, nothing else: inside the brackets a blank would make
    // a list of hosts and a single colon a port of its own once connected to
    // ("[a b]", "[h:99]"), as an escaped one would without them.
    if (!ipv6_literal(hostpart)) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: bad IPv6 address\n");
      return fail(LDAP_INVALID_SYNTAX);
    }
    if (close[1] == ':') port = close + 2;
    ipv6 = true;
  } else if (std::strchr(hostpart, '[')) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: bad IPv6 address\n");
    return fail(LDAP_INVALID_SYNTAX);
  } else if (char* colon = std::strchr(hostpart, ':')) {
    *colon = '\0';
    port = colon + 1;
  }
  if (port && *port) {
    long v = 0;
    for (char* c = port; *c; ++c) {
      if (!std::isdigit(static_cast<unsigned char>(*c))) return fail(LDAP_INVALID_SYNTAX);
      if (v < 100000) v = v * 10 + (*c - '0');
    }
    if (v > 65535) return fail(LDAP_INVALID_SYNTAX);
    d->lud_port = static_cast<int>(v);
  }
  if (*hostpart && !ipv6 && !std::strchr(hostpart, ':')) {
    if (!unescape(hostpart)) return fail(zero_byte("host"));
    // One host, named plainly: an escaped blank or colon would make it a
    // list of hosts or give it a port of its own once it is connected to
    // ("a%20b%20c", "h%3A99"), other servers than the URL shows.
    for (const char* c = hostpart; *c; ++c)
      if (static_cast<unsigned char>(*c) <= ' ' || *c == ':') {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: bad host\n");
        return fail(LDAP_INVALID_SYNTAX);
      }
  }

  // DN ? attributes ? scope ? filter
  char* dn = nullptr;
  char* filter = nullptr;
  d->lud_scope = -1;
  if (dnpart) {
    dn = dnpart;
    char* attrs = std::strchr(dn, '?');
    if (attrs) *attrs++ = '\0';
    char* scope = attrs ? std::strchr(attrs, '?') : nullptr;
    if (scope) *scope++ = '\0';
    filter = scope ? std::strchr(scope, '?') : nullptr;
    if (filter) *filter++ = '\0';
    // Extensions follow a fourth "?": they are no part of the filter, which
    // would otherwise name another search than the URL (or none at all).
    if (char* exts = filter ? std::strchr(filter, '?') : nullptr) {
      *exts++ = '\0';
      if (critical_extension(exts)) {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: critical extension not supported\n");
        return fail(LDAP_INVALID_SYNTAX);
      }
    }
    if (scope && *scope) {
      if (strcasecmp(scope, "base") == 0) d->lud_scope = LDAP_SCOPE_BASE;
      else if (strcasecmp(scope, "one") == 0) d->lud_scope = LDAP_SCOPE_ONELEVEL;
      else if (strcasecmp(scope, "sub") == 0) d->lud_scope = LDAP_SCOPE_SUBTREE;
      else {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: bad scope=%s\n", scope);
        return fail(LDAP_URL_ERR_BADSCOPE);
      }
    }
    if (filter && !*filter) filter = nullptr;
    if (filter && !unescape(filter)) return fail(zero_byte("filter"));
    if (!*dn) dn = nullptr;
    if (dn && !unescape(dn)) return fail(zero_byte("dn"));
    if (attrs && *attrs) {
      int n = 1;
      for (char* c = attrs; *c; ++c) n += (*c == ',');
      d->lud_attrs = static_cast<char**>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(char*)));
      if (!d->lud_attrs) {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: No memory for attrs array\n");
        return fail(LDAP_URL_ERR_MEM);
      }
      char* save = nullptr;
      int i = 0;
      for (char* a = strtok_r(attrs, ",", &save); a; a = strtok_r(nullptr, ",", &save)) {
        if (!unescape(a)) return fail(zero_byte("attributes"));
        if (!(d->lud_attrs[i] = strdup(a))) {
          if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: No memory for lud_attrs[%d]\n", i);
          return fail(LDAP_URL_ERR_MEM);
        }
        ++i;
      }
    }
  }
  if (dn && !(d->lud_dn = strdup(dn))) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: strdup for lud_dn failed\n");
    return fail(LDAP_URL_ERR_MEM);
  }
  if (filter && !(d->lud_filter = strdup(filter))) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: strdup for lud_filter failed\n");
    return fail(LDAP_URL_ERR_MEM);
  }
  if (*hostpart && !(d->lud_host = strdup(hostpart))) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse_internal: strdup for lud_host failed\n");
    return fail(LDAP_URL_ERR_MEM);
  }
  std::free(d->lud_string);
  d->lud_string = nullptr;
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_url_parse_internal: return(SUCCESS)\n");
  *out = d;
  return 0;
}

int ldap_url_parse(const char* url, LDAPURLDesc** out) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_url_parse(%s)\n", url ? ldap_masked_url(url).c_str() : "NULL");
  int rc = ldap_url_parse_internal(url, out);
  if (rc != 0) return rc;
  LDAPURLDesc* d = *out;
  if (d->lud_port == -1) d->lud_port = LDAP_PORT;
  else if (d->lud_port == -2) d->lud_port = LDAPS_PORT;
  if (d->lud_scope == -1) d->lud_scope = LDAP_SCOPE_BASE;
  if (!d->lud_filter && !(d->lud_filter = strdup("(objectClass=*)"))) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_url_parse: strdup for default filter failed\n");
    ldap_free_urldesc(d);
    *out = nullptr;
    return LDAP_URL_ERR_MEM;
  }
  return 0;
}

}  // extern "C"
