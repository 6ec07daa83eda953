#include "session/ldap_conf.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_env.h"
#include "runtime/ldap_file.h"
#include "runtime/ldap_lock.h"
#include "runtime/ldap_nothrow.h"
#include "runtime/ldap_util.h"
#include "session/ldap_codes.h"
#include "session/ldap_ssl.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

LDAPList g_conf{};
// Set under the plug-in mutex once the list is whole, and tested without it
// first: a thread that sees it set must also see every entry of the list.
std::atomic<bool> g_conf_loaded{false};

// A configuration file holds a few dozen short lines; anything far larger
// is no configuration file.
constexpr std::size_t kConfFileMax = 1u << 20;

bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The file may name libraries to load, so one that another user could have
// placed or changed (a shared current directory, a file others may write) is
// passed over like a missing one.
bool usable(const char* path) {
  int rc = ldap_file_check_trusted(path, false);
  if (rc != 0 && rc != ENOENT && tracing()) {
    char buffer[128];
    ldap_debug_printf(TRC_ERROR, "configuration file %s passed over: %s\n", path,
                      rc == EPERM || rc == EACCES ? "another user could have placed or changed it"
                                                  : ldap_file_error_text(rc, buffer, sizeof buffer));
  }
  return rc == 0;
}

char* join(const char* dir, const char* file) {
  return ldap_no_throw<char*>(nullptr, [&] {
    std::string p = std::string(dir) + "/" + file;
    return strdup(p.c_str());
  });
}

}  // namespace

LDAPList* ldap_conf_list() { return &g_conf; }

char* ldap_get_default_config_path(char sep) {
  // The same LDAP home as the key database's and the code pages': a site
  // that keeps its files there finds its configuration there too. An empty
  // home names no directory (not the root's "etc").
  char* home = nullptr;
  if (regGetLdapHome(&home) != 0 || !home || !*home) {
    std::free(home);
    return nullptr;
  }
  char* path = ldap_no_throw<char*>(nullptr, [&] {
    std::string p = std::string(home) + sep + "etc";
    return strdup(p.c_str());
  });
  std::free(home);
  return path;
}

char* ldap_conf_from_env() {
  char* dir = ldap_getenv("VANTRELLDAP_CONF");
  if (!dir || !*dir) {
    std::free(dir);
    return nullptr;
  }
  char* path = join(dir, LDAP_CONF_FILE);
  std::free(dir);
  if (path && !usable(path)) {
    std::free(path);
    path = nullptr;
  }
  return path;
}

char* ldap_locate_conf_file() {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_locate_conf_file() called\n");
  if (char* p = ldap_conf_from_env()) return p;
  if (usable(LDAP_CONF_FILE)) return strdup(LDAP_CONF_FILE);
  char* etc = ldap_get_default_config_path('/');
  if (!etc) return nullptr;
  char* path = join(etc, LDAP_CONF_FILE);
  std::free(etc);
  if (path && !usable(path)) {
    std::free(path);
    path = nullptr;
  }
  return path;
}

FILE* ldap_open_conf_file() {
  char* path = ldap_locate_conf_file();
  if (!path) return nullptr;
  FILE* f = nullptr;
  if (int rc = ldap_file_open_read(path, kConfFileMax, &f); rc != 0 && tracing()) {
    char buffer[128];
    ldap_debug_printf(TRC_ERROR, "ldap_open_conf_file: cannot read %s: %s\n", path,
                      ldap_file_error_text(rc, buffer, sizeof buffer));
  }
  std::free(path);
  return f;
}

int ldap_parse_conf_line(LDAPConfEntry* entry, const char* line) {
  std::memset(entry->t, 0, sizeof(entry->t));
  std::strncpy(entry->line, line, sizeof(entry->line) - 1);
  entry->line[sizeof(entry->line) - 1] = '\0';
  if (entry->line[0] == '#') return 1;
  char* p = entry->line;
  int n = 0;
  for (; n < 6; ++n) {
    while (*p && is_sep(*p)) ++p;
    if (!*p) break;
    entry->t[n] = p;
    // The sixth token runs to the next tab or newline and may hold blanks.
    if (n == 5) {
      while (*p && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    } else {
      while (*p && !is_sep(*p)) ++p;
    }
    if (*p) *p++ = '\0';
  }
  return n < 5 ? 1 : 0;
}

int ldap_process_conf_data(FILE* f, LDAPList* list) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_process_conf_data()\n");
  // A line is read whole and its first 511 characters are taken: the rest of
  // a longer line is no line of its own, or the tail of a long comment or
  // argument list could name a library to load. A line whose cut falls in
  // one of the first five words, or that holds a zero byte (which cuts it
  // too), is passed over: its first part could name another library or
  // entry point than the line does.
  char* line = nullptr;
  std::size_t cap = 0;
  int rc = 0;
  for (ssize_t got; (got = getline(&line, &cap, f)) != -1;) {
    const auto len = static_cast<std::size_t>(got);
    const bool zero = std::memchr(line, '\0', len) != nullptr;
    auto* node = static_cast<LDAPListNode*>(std::calloc(1, sizeof(LDAPListNode) + sizeof(LDAPConfEntry)));
    if (!node) {
      rc = LDAP_NO_MEMORY;
      break;
    }
    auto* e = reinterpret_cast<LDAPConfEntry*>(node + 1);
    const std::size_t kept = sizeof(e->line) - 1;
    if (ldap_parse_conf_line(e, line) != 0) {
      std::free(node);
      continue;
    }
    if (zero || (len > kept && !e->t[5] && !is_sep(line[kept]))) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "ldap_process_conf_data: line for %s %s passed over: %s\n", e->t[1], e->t[2],
                          zero ? "it holds a zero byte" : "a word is cut at 511 characters");
      std::free(node);
      continue;
    }
    node->data = e;
    ldap_list_append(list, node);
  }
  std::free(line);
  return rc;
}

int ldap_read_conf_file(LDAPList* list) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_read_conf_file()\n");
  if (g_conf_loaded.load(std::memory_order_acquire)) return 0;
  LdapLockHold hold(ldap_lock_plugins, ldap_unlock_plugins);
  if (hold.rc()) return hold.rc();
  int rc = 0;
  if (!g_conf_loaded.load(std::memory_order_relaxed)) {
    FILE* f = nullptr;
    if (!ldap_no_throw(false, [&] {
          f = ldap_open_conf_file();
          return true;
        })) {
      rc = LDAP_NO_MEMORY;
    } else if (!f) {
      rc = 192;
    } else {
      rc = ldap_process_conf_data(f, list);
      std::fclose(f);
      if (rc == 0) g_conf_loaded.store(true, std::memory_order_release);
      else ldap_list_clear(list);
    }
  }
  return rc;
}

int ldap_conf_eval(const void* entry, const void* key) {
  const auto* e = static_cast<const LDAPConfEntry*>(entry);
  const auto* k = static_cast<const LDAPConfEntry*>(key);
  for (int i = 0; i < 3; ++i) {
    if (!e->t[i] || !k->t[i] || std::strcmp(e->t[i], k->t[i]) != 0) return 0;
  }
  return 1;
}

LDAPConfEntry* ldap_find_conf_entry(LDAPList* list, const LDAPConfEntry* key) {
  // Another thread may be reading the file into the list (one that was not
  // there at this thread's try) or emptying it after a failed read.
  LdapLockHold hold(ldap_lock_plugins, ldap_unlock_plugins);
  if (hold.rc()) return nullptr;
  LDAPListNode* hit = nullptr;
  const int rc = ldap_list_find(list, ldap_conf_eval, key, &hit);
  return rc == 0 ? static_cast<LDAPConfEntry*>(hit->data) : nullptr;
}
