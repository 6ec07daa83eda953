/*
 * Reads and changes process environment variables and converts the text found in them. Reading
 * takes two steps, asking for the size and then fetching the value into a heap copy. The list
 * update builds on that read, checks for the element on normalized copies, then writes the joined
 * text back. Reads and list updates hold the environment lock across their steps, so the lock must
 * allow the same thread to take it again.
 */
#include "runtime/ldap_env.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/ldap_debug.h"
#include "runtime/noq_snprintf.h"
#include "win/sysinfo.h"

namespace {

bool trace_on() { return ldap_debug_get_mask() != 0; }

// 1 when c ends an element on the right.
bool element_end(char c, char separator) {
  // The cast keeps bytes above 0x7F from reaching isspace as negative values, which is undefined.
  return c == 0 || c == separator || std::isspace(static_cast<unsigned char>(c));
}

}  // namespace

std::size_t ldap_chkenv(const char* name) {
  if (!name || !*name) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldap_chkenv: varname == %s\n", name ? "\"\"" : "NULL");
    return 0;
  }
  char probe[1];
  // With a size of 0 nothing is stored in probe; the call returns the room needed, NUL included,
  // so "abc" gives 4.
  DWORD size = GetEnvironmentVariable(name, probe, 0);
  if (trace_on())
    ldap_debug_printf(TRC_API, "ldap_chkenv: environment variable \"%s\" %s\n", name, size ? "is set" : "is NOT set");
  return size;
}

char* ldap_getenv(const char* name) {
  if (!name || !*name) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldap_getenv: varname == %s\n", name ? "\"\"" : "NULL");
    return nullptr;
  }
  // Size and value from one state of the environment.
  win::EnvironmentLock env_lock;
  std::size_t size = ldap_chkenv(name);
  if (!size) {
    if (trace_on()) ldap_debug_printf(TRC_API, "ldap_getenv: %s=%s\n", name, "NULL");
    return nullptr;
  }
  char* copy = static_cast<char*>(std::malloc(size));
  if (!copy) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldap_getenv: No memory avaiable \n");
    return nullptr;
  }
  DWORD got = GetEnvironmentVariable(name, copy, static_cast<DWORD>(size));
  // A successful read returns the length without the NUL, so "abc" gives 3 against a size of 4. A
  // result of size or more means the value no longer fits and copy can't be used.
  if (got == 0 || got >= size) {
    // Changed or removed by another thread between the two reads.
    if (trace_on())
      ldap_debug_printf(TRC_ERROR, "ldap_getenv: UNEXPECTED ERROR: %d == GetEnvironmentVariable( \"%s\" );\n",
                        static_cast<int>(got), name);
    std::free(copy);
    return nullptr;
  }
  if (trace_on()) ldap_debug_printf(TRC_API, "ldap_getenv: %s=%s\n", name, copy);
  return copy;
}

int ldap_putenv(const char* text) {
  if (!text || !*text) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "Error - ldap_putenv: invalid input\n");
    return 0;
  }
  if (trace_on()) ldap_debug_printf(TRC_API, "ldap_putenv: %s\n", text);
  // The variable's storage is copied, as the Windows runtime does; an empty
  // value removes the variable. The write goes through the platform's call,
  // which holds the lock every reader of the environment takes.
  const char* eq = std::strchr(text, '=');
  int rc = -1;
  // Preset for text without "=" or with nothing before it, where no call below sets errno.
  errno = EINVAL;
  if (eq && eq != text) {
    // The name ends at the first "=", so "A=B=C" sets A to "B=C".
    char* name = strndup(text, static_cast<std::size_t>(eq - text));
    if (name) {
      rc = SetEnvironmentVariable(name, eq[1] ? eq + 1 : nullptr) ? 0 : -1;
      if (rc != 0) errno = GetLastError() == ERROR_INVALID_PARAMETER ? EINVAL : ENOMEM;
      std::free(name);
    }
  }
  if (rc != 0) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "Error - ldap_putenv: putenv failed for %s, errno=%d\n", text, errno);
    return -1;
  }
  return 0;
}

void ldap_normalize_path(char* text) {
  if (!text) return;
  for (; *text; ++text) {
    if (*text == '\\') *text = '/';
    else *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
  }
}

int ldap_env_var_contains(char separator, const char* list, const char* item) {
  if (!list || !item || !*item) return 0;
  char* l = strdup(list);
  char* it = strdup(item);
  if (!l || !it) {
    std::free(l);
    std::free(it);
    return 90;
  }
  ldap_normalize_path(l);
  ldap_normalize_path(it);
  std::size_t n = std::strlen(it);
  int found = 0;
  // The search resumes one character after a rejected hit, since a real element may follow. With
  // separator ';', item "A" in "XA;A" fails at index 1 after 'X' and matches at index 3.
  for (char* p = std::strstr(l, it); p; p = std::strstr(p + 1, it)) {
    // The start test comes first so that p[-1] is never read before the buffer.
    bool left = p == l || p[-1] == separator;
    if (left && element_end(p[n], separator)) {
      found = 1;
      break;
    }
  }
  std::free(l);
  std::free(it);
  return found;
}

int ldap_change_env_var(int mode, const char* name, char separator, const char* value) {
  if (trace_on()) ldap_debug_printf(TRC_API, "ldap_change_env_var: env=%s\n", name ? name : "NULL");
  if (!name || !*name || !value || !*value) return 89;
  // Read and write as one step: two threads adding to one list must both
  // find their element in it afterwards.
  win::EnvironmentLock env_lock;
  char* old = ldap_getenv(name);
  if (old && *old) {
    int rc = ldap_env_var_contains(separator, old, value);
    if (rc) {
      std::free(old);
      // A result of 1 means the element is already there, which counts as success; only 90 is
      // passed on.
      return rc == 90 ? 90 : 0;
    }
  }
  char* joined = nullptr;
  if (old && *old) {
    // The 2 covers the separator and the NUL: "A;B" with "C" needs 3 + 1 + 2 = 6 bytes.
    std::size_t size = std::strlen(old) + std::strlen(value) + 2;
    joined = static_cast<char*>(std::malloc(size));
    if (!joined) {
      std::free(old);
      return 90;
    }
    int n = mode == 1 ? noq_snprintf(joined, size, "%s%c%s", old, separator, value)
                      : noq_snprintf(joined, size, "%s%c%s", value, separator, old);
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldap_change_env_var: sprintf failed rc = %d\n", n);
      std::free(joined);
      std::free(old);
      return 89;
    }
  }
  std::free(old);
  // With no old value the element is stored alone, without a separator. newval may point into
  // joined, which must live until the trace below is done.
  const char* newval = joined ? joined : value;
  int rc = SetEnvironmentVariable(name, newval) ? 0 : -1;
  if (rc != 0 && trace_on())
    ldap_debug_printf(TRC_ERROR, "ldap_change_env_var: SetEnvironmentVariable( \"%s\", \"%s\" ) FAILED!\n", name,
                      newval);
  std::free(joined);
  return rc == 0 ? 0 : 89;
}

int ldap_text_to_int(const char* text) {
  if (!text) return 0;
  // strtoll sets errno to ERANGE on overflow, so the caller's value is put back.
  const int saved = errno;
  long long v = std::strtoll(text, nullptr, 10);  // saturates at the range of long long
  errno = saved;
  // "3000000000" fits long long but not int, and becomes 2147483647.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}
