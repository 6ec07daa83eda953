#include "locate/server_info_file.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "locate/server_list.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_file.h"

namespace {

constexpr std::size_t kLineMax = 1023;
// Far more servers than any site lists; the limit keeps a hostile file from
// holding the caller for long.
constexpr std::size_t kServerFileMax = 16u << 20;

bool trace_on() { return ldap_debug_get_mask() != 0; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* s) {
  while (is_blank(*s)) ++s;
  return s;
}

// Next blank-separated word; empty when the line has none left.
std::string next_word(const char** s) {
  const char* p = skip_blanks(*s);
  const char* b = p;
  while (*p && !is_blank(*p)) ++p;
  *s = p;
  return std::string(b, p);
}

// A decimal number of at most `max`; false for any other character.
bool parse_number(const std::string& w, unsigned long max, unsigned long* v) {
  if (w.empty() || w.size() > 10) return false;
  unsigned long n = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > max) return false;
  *v = n;
  return true;
}

// A quoted text at *s: "" is no text (*present false). False when it does
// not start with a double quote or has no closing one.
bool parse_quoted(const char** s, std::string* out, bool* present) {
  const char* p = skip_blanks(*s);
  if (*p != '"') return false;
  ++p;
  out->clear();
  while (*p && *p != '"') {
    if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) ++p;
    out->push_back(*p++);
  }
  if (*p != '"') return false;
  *s = p + 1;
  *present = !out->empty();
  return true;
}

// One server line into rec. False for an invalid line.
bool parse_server_line(const char* line, ServerInfo* rec, bool* no_memory) {
  const char* s = line;
  std::string service = next_word(&s), domain = next_word(&s), host = next_word(&s);
  if (service.empty() || domain.empty() || host.empty()) return false;
  rec->port = 389;
  unsigned long v = 0;
  struct Num {
    unsigned long max;
    int kind;  // 0 priority, 1 weight, 2 port, 3 replica, 4 sec_flag
  } nums[] = {{0xffff, 0}, {0xffff, 1}, {0xffff, 2}, {0x7fffffff, 3}, {0x7fffffff, 4}};
  bool more = true;
  for (const Num& n : nums) {
    std::string w = next_word(&s);
    if (w.empty()) {
      more = false;
      break;
    }
    if (!parse_number(w, n.max, &v)) return false;
    switch (n.kind) {
      case 0: rec->priority = static_cast<std::uint16_t>(v); break;
      case 1: rec->weight = static_cast<std::uint16_t>(v); break;
      case 2: rec->port = static_cast<std::uint16_t>(v); break;
      case 3: rec->replica = static_cast<int>(v); break;
      default: rec->sec_flag = static_cast<int>(v); break;
    }
  }
  char** texts[] = {&rec->suffix, &rec->vendor, &rec->info};
  for (char** slot : texts) {
    if (!more || *skip_blanks(s) == '\0') break;
    std::string t;
    bool present = false;
    if (!parse_quoted(&s, &t, &present)) return false;
    if (present && !server_info_set_text(slot, t.c_str())) {
      *no_memory = true;
      return false;
    }
  }
  if (!server_info_set_text(&rec->service, service.c_str()) || !server_info_set_text(&rec->domain, domain.c_str()) ||
      !server_info_set_text(&rec->host, host.c_str())) {
    *no_memory = true;
    return false;
  }
  return true;
}

void write_quoted(std::FILE* f, const char* text) {
  std::fputs(" \"", f);
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '"' || *p == '\\') std::fputc('\\', f);
    std::fputc(*p, f);
  }
  std::fputc('"', f);
}

// A word of a server line: not empty, no blank, no control character.
bool writable_word(const char* s) {
  if (!s || !*s) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
    if (*p <= 0x20 || *p == 0x7f) return false;
  return true;
}

// A quoted text of a server line (null is none): no control character
// but the tab.
bool writable_text(const char* s) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : ""); *p; ++p)
    if ((*p < 0x20 && *p != '\t') || *p == 0x7f) return false;
  return true;
}

// Creates every missing directory above the file: 0 or errno.
int make_parent_dirs(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos || cut == 0) return 0;
  std::string dir = path.substr(0, cut);
  if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  if (int rc = make_parent_dirs(dir)) return rc;
  if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

const char* server_file_default_path() { return "/etc/ldap_server_info.conf"; }

int server_file_read(const char* path, ServerInfo** list) {
  *list = nullptr;
  if (!path) path = server_file_default_path();
  std::FILE* f = nullptr;
  if (int rc = ldap_file_open_read(path, kServerFileMax, &f)) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: Error opening configuration file %s: rc = %d\n", path, rc);
    return LDAP_DNS_CONF_FILE_ERROR;
  }
  int rc = server_file_read_stream(f, list);
  std::fclose(f);
  return rc;
}

int server_file_read_stream(std::FILE* f, ServerInfo** list) {
  *list = nullptr;
  char buf[kLineMax + 1];
  bool have_expiry = false;
  int rc = 0;
  ServerInfo* tail = nullptr;
  while (rc == 0 && std::fgets(buf, sizeof buf, f)) {
    std::size_t n = std::strlen(buf);
    if (n && buf[n - 1] == '\n') {
      buf[--n] = '\0';
    } else if (!std::feof(f)) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: Invalid configuration file: line is too long\n");
      rc = LDAP_DNS_CONF_FILE_ERROR;
      break;
    }
    if (n && buf[n - 1] == '\r') buf[--n] = '\0';
    const char* line = skip_blanks(buf);
    if (*line == '\0' || *line == '#') continue;
    if (!have_expiry) {
      have_expiry = true;
      unsigned long long expiry = std::strtoull(line, nullptr, 10);  // no digit: 0
      if (*line < '0' || *line > '9') expiry = 0;
      if (expiry != 0 && expiry < static_cast<unsigned long long>(std::time(nullptr))) {
        if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: configuration file has expired\n");
        rc = LDAP_DNS_CONF_FILE_ERROR;
      }
      continue;
    }
    ServerInfo* rec = server_info_new();
    if (!rec) {
      rc = LDAP_LOCATE_NO_MEMORY;
      break;
    }
    bool no_memory = false;
    if (!parse_server_line(line, rec, &no_memory)) {
      server_info_free(rec);
      if (no_memory) {
        rc = LDAP_LOCATE_NO_MEMORY;
      } else {
        // The line's own line feed ends the trace line; the line's text is
        // escaped like any argument.
        if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: invalid line in configuration file: %s\n", line);
        rc = LDAP_DNS_CONF_FILE_ERROR;
      }
      break;
    }
    server_list_push_back(list, &tail, rec);
  }
  if (rc) {
    server_list_free(*list);
    *list = nullptr;
  }
  return rc;
}

int server_file_select(const ServerInfo* file, const char* key, const char* domain, const char* dn_filter,
                       ServerInfo** results) {
  ServerInfo* taken = nullptr;
  ServerInfo* last = nullptr;
  for (const ServerInfo* r = file; r; r = r->next) {
    if (!r->service || !r->domain || strcasecmp(r->service, key) != 0 || strcasecmp(r->domain, domain) != 0 ||
        !dn_filter_matches(dn_filter, r->suffix))
      continue;
    ServerInfo* c = server_info_copy(r);
    if (!c) {
      server_list_free(taken);
      return LDAP_LOCATE_NO_MEMORY;
    }
    if (trace_on())
      ldap_debug_printf(TRC_API, "ldapdns: CONF record found: %d %d %d %s\n", c->priority, c->weight, c->port, c->host);
    server_list_push_back(&taken, &last, c);
  }
  server_list_sort_by_priority(&taken);
  if (!taken) {
    if (trace_on()) ldap_debug_printf(TRC_API, "ldapdns: no LDAP servers found in configuration file\n");
    return LDAP_DNS_NO_SERVERS;
  }
  server_list_load_balance(&taken);
  server_list_append(results, taken);
  return 0;
}

int ldap_server_cache_save(const char* path, unsigned long lifetime, const ServerInfo* list) {
  if (ldap_debug_get_mask())
    ldap_debug_printf(TRC_API, "ldap_server_cache_save(%s, %lu, %p)\n", path ? path : "NULL", lifetime,
                      static_cast<const void*>(list));
  if (!path) path = server_file_default_path();
  // Every server must read back as the one line it is written as: a text
  // with a line feed would add lines of its own (servers nobody located),
  // and a line that cannot be read makes every later read of the file fail.
  for (const ServerInfo* r = list; r; r = r->next) {
    if (!writable_word(r->service) || !writable_word(r->domain) || !writable_word(r->host) ||
        !writable_text(r->suffix) || !writable_text(r->vendor) || !writable_text(r->info) || r->replica < 0 ||
        r->sec_flag < 0) {
      if (trace_on())
        ldap_debug_printf(TRC_ERROR, "ldapdns: server %s cannot be written to configuration file %s\n",
                          r->host ? r->host : "NULL", path);
      return LDAP_LOCATE_LOCAL_ERROR;
    }
  }
  if (int e = make_parent_dirs(path)) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: Error creating configuration file path %s: rc = %d\n", path, e);
    return LDAP_LOCATE_LOCAL_ERROR;
  }
  // The list names public servers only: every user's location calls read
  // it. Readers and other writers at the same time see the old file or the
  // new one, never a part of one.
  std::FILE* f = nullptr;
  std::string temp;
  if (int rc = ldap_file_open_replace(path, 0644, &f, &temp)) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: Error opening configuration file %s: rc = %d\n", path, rc);
    return LDAP_LOCATE_LOCAL_ERROR;
  }
  // A lifetime past the end of time never expires rather than wrapping
  // round to a time long past.
  const auto now = static_cast<unsigned long>(std::time(nullptr));
  unsigned long expiry = 0;
  if (lifetime) expiry = lifetime > ULONG_MAX - now ? 0 : now + lifetime;
  std::fprintf(f,
               "# LDAP configuration file.\n# The following line hold the files expiration time, which is\n"
               "# a UNIX time_t value (time in seconds since January 1, 1970\n"
               "# UTC). A value of 0 indicates that the file will not expire.\n%lu\n",
               expiry);
  std::fputs("# Each of the following lines in this file represents a known\n"
             "# LDAP server. The lines have the following format:\n"
             "#\tservice domain host priority weight port replica sec_flag \"suffix\" \"vendor\" \"info\"\n",
             f);
  std::fputs("# where:\n#\tservice = service_key[.sarvik_domain]\n", f);
  std::fputs("# Only service, domain and host are required\n", f);
  for (const ServerInfo* r = list; r; r = r->next) {
    std::fprintf(f, "%s %s %s %d %d %d %d %d", r->service, r->domain, r->host, r->priority, r->weight, r->port,
                 r->replica, r->sec_flag);
    write_quoted(f, r->suffix);
    write_quoted(f, r->vendor);
    write_quoted(f, r->info);
    std::fputc('\n', f);
  }
  if (int rc = ldap_file_commit_replace(f, temp, path)) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: Error opening configuration file %s: rc = %d\n", path, rc);
    return LDAP_LOCATE_LOCAL_ERROR;
  }
  return 0;
}
