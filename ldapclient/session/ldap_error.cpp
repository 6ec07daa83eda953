// Per-thread error records of a handle and the result-code texts.
#include "session/ldap_export.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "ber/BerElement.h"
#include "ber/fber_decode.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_nothrow.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kTexts[] = {
    {0, "Success"},
    {1, "Operations error"},
    {2, "Protocol error"},
    {3, "Timelimit exceeded"},
    {4, "Sizelimit exceeded"},
    {5, "Compare false"},
    {6, "Compare true"},
    {7, "Strong authentication not supported"},
    {8, "Strong authentication required"},
    {9, "Partial results and referral received"},
    {10, "Referral returned"},
    {11, "Administration limit exceeded"},
    {12, "Critical extension not supported"},
    {13, "Confidentiality is required"},
    {14, "SASL Bind in progress"},
    {16, "No such attribute"},
    {17, "Undefined attribute type"},
    {18, "Inappropriate matching"},
    {19, "Constraint violation"},
    {20, "Type or value exists"},
    {21, "Invalid syntax"},
    {32, "No such object"},
    {33, "Alias problem"},
    {34, "Invalid DN syntax"},
    {35, "Object is a leaf"},
    {36, "Alias dereferencing problem"},
    {48, "Inappropriate authentication"},
    {49, "Invalid credentials"},
    {50, "Insufficient access"},
    {51, "DSA is busy"},
    {52, "DSA is unavailable"},
    {53, "DSA is unwilling to perform"},
    {54, "Loop detected"},
    {60, "Sort control missing"},
    {61, "Index range error"},
    {64, "Naming violation"},
    {65, "Object class violation"},
    {66, "Operation not allowed on nonleaf"},
    {67, "Operation not allowed on RDN"},
    {68, "Already exists"},
    {69, "Cannot modify object class"},
    {70, "Results too large"},
    {71, "Affects multiple DSAS"},
    {80, "Unknown error"},
    {81, "Can't contact LDAP server"},
    {82, "Local error"},
    {83, "Encoding error"},
    {84, "Decoding error"},
    {85, "Timed out"},
    {86, "Unknown authentication method"},
    {87, "Bad search filter"},
    {88, "User cancelled operation"},
    {89, "Bad parameter to an ldap routine"},
    {90, "Out of memory"},
    {91, "Connection error"},
    {92, "Not Supported"},
    {93, "Control not found"},
    {94, "No results returned"},
    {95, "More result to return"},
    {96, "URL doesn't begin with ldap://"},
    {97, "URL has no DN (required)"},
    {98, "URL scope string is invalid"},
    {99, "can't allocate memory space"},
    {100, "Client loop"},
    {101, "Referral limit exceeded"},
    {112, "ldap_ssl_client_init successfully called previously in this process."},
    {113, "SSL initialization call failed"},
    {114, "Call ldap_ssl_client_init before attempting to use an ssl connection"},
    {115, "An invalid ssl parameter was previously specified."},
    {116, "Failed to connect to ssl server."},
    {117, "Failed to identify the maximum SSL encryption level for this host."},
    {118, "The SSL library cannot be loaded."},
    {119, "SSL Keyring file not found"},
    {120, "SSL password not specified"},
    {122, "The assertion filter evalues to false or undefined"},
    {128, "No explicit owner found"},
    {129, "Could not obtain lock"},
    // 133 is returned when the locator found no server at all.
    {133, "No LDAP servers found"},
    {134, "Truncated DNS results"},
    {135, "Invalid DNS data"},
    {136, "Can't resolve system domain or nameserver"},
    {137, "DNS Configuration file error"},
    {160, "Output buffer overflow"},
    {161, "Input buffer truncated"},
    {162, "Unusable input character"},
    {163, "No codeset point to map to"},
    {176, "NT Registry file not found"},
    {177, "Cannot open NT Registry"},
    {178, "Cannot find NT Registry entry"},
    {192, "Plugin configuration file not opened"},
    {193, "Plugin library not loaded"},
    {194, "Plugin function not resolved"},
    {195, "Plugin library not initialized"},
    {196, "Plugin function could not bind"},
    {208, "gss_init_sec_context failed"},
};

constexpr const char* kPolicyTexts[] = {
    "Success",
    "Warning, time before expiration is %ld",
    "Warning, %ld grace logins remain",
    "Error, Password has expired",
    "Error, Account is locked",
    "Error, Password must be changed after reset",
    "Error, Password may not be modified",
    "Error, Must supply old password",
    "Error, Invalid password syntax",
    "Error, Password too short",
    "Error, Password too young",
    "Error, Password in History",
};

// Threads that recorded an error on some handle and have not ended. Thread
// ids are never handed out again, so without this a handle served by
// short-lived threads would keep one record per thread it ever saw and
// search them all on every call. A thread's end only takes its id out of
// this set and never touches a handle (the handle may be gone by then); the
// records of ended threads go the next time a thread adds one to the handle.
struct LiveThreads {
  std::mutex lock;
  std::unordered_set<std::uint32_t> ids;
};

// Never destroyed: threads may still end while the process exits.
LiveThreads& live_threads() {
  static LiveThreads* l = new LiveThreads;
  return *l;
}

// Removes the thread's id when the thread ends.
struct ThreadMark {
  std::uint32_t id = 0;
  ~ThreadMark();
};

thread_local ThreadMark t_mark;
// Set once the thread's mark is gone: a record made in a later thread-exit
// hook is not marked, so it counts as an ended thread's and goes.
thread_local bool t_mark_gone = false;

ThreadMark::~ThreadMark() {
  t_mark_gone = true;
  if (!id) return;
  LiveThreads& l = live_threads();
  std::lock_guard<std::mutex> g(l.lock);
  l.ids.erase(id);
}

// Marks the calling thread as live; false when memory ran out.
bool mark_live(std::uint32_t me) {
  if (t_mark_gone || t_mark.id == me) return true;
  LiveThreads& l = live_threads();
  std::lock_guard<std::mutex> g(l.lock);
  try {
    l.ids.insert(me);
  } catch (const std::bad_alloc&) {
    return false;
  }
  t_mark.id = me;
  return true;
}

// Frees the handle's records of threads that have ended. Under the handle's
// error lock.
void drop_ended_threads(LDAP* ld) {
  LiveThreads& l = live_threads();
  std::lock_guard<std::mutex> g(l.lock);
  for (LDAPThreadError** link = &ld->ld_errors; *link;) {
    LDAPThreadError* e = *link;
    if (l.ids.count(e->thread)) {
      link = &e->next;
      continue;
    }
    *link = e->next;
    std::free(e->matched);
    std::free(e->text);
    std::free(e);
  }
}

// A new record for the calling thread at the head of the handle's list, the
// records of ended threads dropped first; null when memory ran out. Under
// the handle's error lock.
LDAPThreadError* add_record(LDAP* ld, std::uint32_t me) {
  if (!mark_live(me)) return nullptr;
  drop_ended_threads(ld);
  auto* n = static_cast<LDAPThreadError*>(std::calloc(1, sizeof(LDAPThreadError)));
  if (!n) return nullptr;
  n->thread = me;
  n->next = ld->ld_errors;
  ld->ld_errors = n;
  return n;
}

LDAPThreadError* find_record(LDAP* ld, std::uint32_t me) {
  for (LDAPThreadError* e = ld->ld_errors; e; e = e->next)
    if (e->thread == me) return e;
  return nullptr;
}

// Copy of a text that may be null; *ok false when memory ran out.
char* copy_text(const char* text, bool* ok) {
  if (!text) return nullptr;
  char* c = strdup(text);
  if (!c) *ok = false;
  return c;
}

}  // namespace

void ldap_free_thread_errors(LDAPThreadError* head) {
  while (head) {
    LDAPThreadError* next = head->next;
    std::free(head->matched);
    std::free(head->text);
    std::free(head);
    head = next;
  }
}

extern "C" {

int ldap_set_lderrno_direct(LDAP* ld, int code, const char* matched, const char* text) {
  if (!ld) return LDAP_PARAM_ERROR;
  if (LDAP_TAKE(&ld->ld_err_lock) != 0) return LDAP_LOCK_FAILED;
  bool ok = true;
  char* m = copy_text(matched, &ok);
  char* t = copy_text(text, &ok);
  int rc = 0;
  if (!ok) {
    std::free(m);
    std::free(t);
    rc = LDAP_NO_MEMORY;
  } else if (LDAPThreadError* e = find_record(ld, ldap_thread_id())) {
    std::free(e->matched);
    std::free(e->text);
    e->matched = m;
    e->text = t;
    e->code = code;
  } else if (LDAPThreadError* n = add_record(ld, ldap_thread_id())) {
    n->code = code;
    n->matched = m;
    n->text = t;
  } else {
    std::free(m);
    std::free(t);
    rc = LDAP_NO_MEMORY;
  }
  LDAP_GIVE(&ld->ld_err_lock);
  return rc;
}

int ldap_set_exterror_direct(LDAP* ld, int ext) {
  if (!ld) return LDAP_PARAM_ERROR;
  if (LDAP_TAKE(&ld->ld_err_lock) != 0) return LDAP_LOCK_FAILED;
  int rc = 0;
  if (LDAPThreadError* e = find_record(ld, ldap_thread_id())) {
    e->ext_code = ext;
  } else if (LDAPThreadError* n = add_record(ld, ldap_thread_id())) {
    n->ext_code = ext;
  } else {
    rc = LDAP_NO_MEMORY;
  }
  LDAP_GIVE(&ld->ld_err_lock);
  return rc;
}

int ldap_get_errno_direct(LDAP* ld) {
  if (!ld) return LDAP_PARAM_ERROR;
  if (LDAP_TAKE(&ld->ld_err_lock) != 0) return LDAP_LOCK_FAILED;
  LDAPThreadError* e = find_record(ld, ldap_thread_id());
  int code = e ? e->code : 0;
  LDAP_GIVE(&ld->ld_err_lock);
  return code;
}

int ldap_get_lderrno_direct(LDAP* ld, char** matched, char** text) {
  if (matched) *matched = nullptr;
  if (text) *text = nullptr;
  if (!ld) return LDAP_PARAM_ERROR;
  if (LDAP_TAKE(&ld->ld_err_lock) != 0) return LDAP_LOCK_FAILED;
  int code = 0;
  if (LDAPThreadError* e = find_record(ld, ldap_thread_id())) {
    code = e->code;
    if (matched && e->matched) *matched = strdup(e->matched);
    if (text && e->text) *text = strdup(e->text);
  }
  LDAP_GIVE(&ld->ld_err_lock);
  return code;
}

int ldap_get_exterror_direct(LDAP* ld) {
  if (!ld) return LDAP_PARAM_ERROR;
  if (LDAP_TAKE(&ld->ld_err_lock) != 0) return LDAP_LOCK_FAILED;
  LDAPThreadError* e = find_record(ld, ldap_thread_id());
  int code = e ? e->ext_code : 0;
  LDAP_GIVE(&ld->ld_err_lock);
  return code;
}

int ldap_get_errno(LDAP* ld) {
  LDAPOperation op(ld);
  if (!op.ok()) return -1;
  return ldap_get_errno_direct(ld);
}

int ldap_set_lderrno(LDAP* ld, int code, const char* matched, const char* text) {
  LDAPOperation op(ld);
  if (!op.ok()) return -1;
  return ldap_set_lderrno_direct(ld, code, matched, text);
}

int ldap_get_lderrno(LDAP* ld, char** matched, char** text) {
  LDAPOperation op(ld);
  if (!op.ok()) return -1;
  return ldap_get_lderrno_direct(ld, matched, text);
}

int ldap_get_exterror(LDAP* ld) {
  LDAPOperation op(ld);
  if (!op.ok()) return -1;
  return ldap_get_exterror_direct(ld);
}

void ldap_perror(LDAP* ld, const char* prefix) {
  LDAPOperation op(ld);
  if (!op.ok()) return;
  char* matched = nullptr;
  char* text = nullptr;
  int code = ldap_get_lderrno_direct(ld, &matched, &text);
  const char* pre = prefix ? prefix : "";
  std::fprintf(stderr, "%s: %s\n", pre, ldap_err2string(code));
  // The matched DN and the text come from the server: written as they came,
  // a line break or an escape sequence in them would forge lines or work
  // the terminal, so their controls are shown as escapes, as in the trace.
  // Without memory for the escaped copy the line shows nothing of it.
  auto shown = [](const char* s) {
    return ldap_no_throw(std::string(), [&] {
      std::string out;
      ldap_append_escaped(&out, s, std::strlen(s));
      return out;
    });
  };
  if (matched && *matched) std::fprintf(stderr, "%s: matched: %s\n", pre, shown(matched).c_str());
  if (text && *text) std::fprintf(stderr, "%s: additional info: %s\n", pre, shown(text).c_str());
  std::free(matched);
  std::free(text);
  std::fflush(stderr);
}

int ldap_server_result_code(long code) {
  return code < 0 || code > INT32_MAX ? LDAP_PROTOCOL_ERROR : static_cast<int>(code);
}

int ldap_scan_result_head(BerElement* ber, long* code, char** matched, char** text) {
  *matched = *text = nullptr;
  // The head and all that follows it are read inside the protocol
  // operation: a short result must not take the controls behind it, or
  // bytes of no element, for its texts, referrals or names.
  BerElement op = *ber;
  if (ldap_enter_element(&op) == -1) return -1;
  // The code is a number (ENUMERATED, or INTEGER as some servers send it);
  // anything else in its place is no result, whatever number its contents
  // spell.
  BerElement copy = op;
  if (ldap_read_number(&copy, code) == -1) return -1;
  const BerElement after_code = copy;
  if (fber_scanf(&copy, "aa", matched, text) != -1) {
    *ber = copy;
    return 0;
  }
  std::free(*matched);
  std::free(*text);
  *matched = *text = nullptr;
  // Again without reading the texts: whether the head is there at all.
  copy = after_code;
  for (int i = 0; i < 2; ++i) {
    unsigned long len = 0;
    if (fber_skip_tag(&copy, &len) == -1 || copy.ber_ptr > copy.ber_end ||
        len > static_cast<unsigned long>(copy.ber_end - copy.ber_ptr))
      return -1;
    copy.ber_ptr += len;
  }
  *ber = copy;
  return 0;
}

int ldap_result2error_direct(LDAP* ld, LDAPMessage* res, int freeit) {
  LDAPMessage* last = res;
  while (!(last->lm_flags & LDAP_MSG_FLAG_SINGLE) && last->lm_chain) last = last->lm_chain;
  if (last->lm_msgtype == LDAP_RES_SEARCH_ENTRY || last->lm_msgtype == LDAP_RES_SEARCH_REFERENCE) {
    ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
    return LDAP_PARAM_ERROR;
  }
  long code = LDAP_DECODING_ERROR;
  char* matched = nullptr;
  char* text = nullptr;
  if (last->lm_ber) {
    // Decode from a copy of the read position so the message stays readable.
    BerElement copy = *last->lm_ber;
    long c = 0;
    if (ldap_scan_result_head(&copy, &c, &matched, &text) != -1) code = ldap_server_result_code(c);
  }
  ldap_set_lderrno_direct(ld, static_cast<int>(code), matched, text);
  std::free(matched);
  std::free(text);
  if (freeit) ldap_msgfree_direct(res);
  return static_cast<int>(code);
}

int ldap_result2error(LDAP* ld, LDAPMessage* res, int freeit) {
  if (tracing())
    ldap_debug_printf(TRC_API, "ldap_result2error: ld(%p) res(%p) freeit(%d)\n", static_cast<void*>(ld),
                      static_cast<void*>(res), freeit);
  LDAPOperation op(ld);
  if (res) {
    if (!op.ok()) return LDAP_PARAM_ERROR;
    return ldap_result2error_direct(ld, res, freeit);
  }
  int code = op.ok() ? ldap_get_errno_direct(ld) : -1;
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_result2error:  errno=%d\n", code);
  return code == 0 ? LDAP_PARAM_ERROR : code;
}

HMV_EXPORT const char* ldap_err2string(int code) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_err2string: err(%d)\n", code);
  for (const CodeText& row : kTexts)
    if (row.code == code) return row.text;
  return "Unknown error";
}

const char* ldap_pwdpolicy_err2string(int code) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_pwdpolicy_err2string\n");
  if (code >= 0 && code < static_cast<int>(sizeof(kPolicyTexts) / sizeof(kPolicyTexts[0]))) return kPolicyTexts[code];
  return "Unknown error";
}

}  // extern "C"
