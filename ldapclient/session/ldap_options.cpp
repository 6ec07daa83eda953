// ldap_set_option / ldap_get_option and the process-wide defaults record.
#include "session/ldap_export.h"
#include "session/ldap_options.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_lock.h"
#include "runtime/ldap_util.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_connect.h"
#include "session/ldap_later.h"

namespace {

LDAP g_defaults;
bool g_defaults_made = false;

// The defaults record, made on first use under the global-defaults lock.
LDAP* defaults_record() {
  if (ldap_lock_global_defaults() != 0) return nullptr;
  if (!g_defaults_made) {
    std::memset(&g_defaults, 0, sizeof(g_defaults));
    std::memcpy(g_defaults.ld_eyecatcher, LDAP_EYECATCHER, 8);
    g_defaults.ld_options = LDAP_BITOPT_REFERRALS;
    g_defaults.ld_version = LDAP_VERSION3;
    g_defaults.ld_reserved = 128;
    g_defaults.ld_refhoplimit = 10;
    if (hmvyxu1::pthread_mutex_init(&g_defaults.ld_lock, nullptr, hmvyxu1::THR_ERRMODE_RETURN) == 0)
      g_defaults_made = true;
  }
  bool made = g_defaults_made;
  ldap_unlock_global_defaults();
  return made ? &g_defaults : nullptr;
}

// The defaults record keeps no per-thread errors.
void record(LDAP* ld, int code) {
  if (ld != &g_defaults) ldap_set_lderrno_direct(ld, code, nullptr, nullptr);
}

int as_int(const void* value) { return static_cast<int>(reinterpret_cast<std::intptr_t>(value)); }

// Options whose value a version-3 caller passes by address.
bool by_address(int option) {
  switch (option) {
    case LDAP_OPT_SIZELIMIT:
    case LDAP_OPT_TIMELIMIT:
    case LDAP_OPT_DEREF:
    case LDAP_OPT_RESTART:
    case LDAP_OPT_REFHOPLIMIT:
    case LDAP_OPT_DEBUG:
    case LDAP_OPT_SSL_TIMEOUT:
    case LDAP_OPT_REFERRAL_HOP_LIMIT:
    case LDAP_OPT_54:
      return true;
    default:
      return false;
  }
}

char* copy_or_null(const char* text) { return text ? strdup(text) : nullptr; }

// Whether a pointer the call reads or writes through can be an address at
// all. Nothing is mapped in the lowest 64 KiB (the usual lowest address a
// process may map), and a value there is an integer where an address
// belongs: LDAP_OPT_ON given for an option taken by address, a size limit
// of 5000, or a version-2 habit such as (void*)3 for the protocol version. Followed, it would crash the caller's process; refused, it is
// the call's missing address (89).
bool no_address(const void* p) { return reinterpret_cast<std::uintptr_t>(p) < 65536; }

// Options whose value is read through the pointer given in every version:
// a text and the two control lists. Null has its own meaning for them.
bool read_through(int option) {
  return option == LDAP_OPT_SSL_CIPHER || option == LDAP_OPT_SERVER_CONTROLS || option == LDAP_OPT_CLIENT_CONTROLS;
}

}  // namespace

int ldap_set_option_direct(LDAP* ld, int option, const void* value) {
  int v = as_int(value);
  int rc = 0;
  switch (option) {
    case LDAP_OPT_SIZELIMIT:
      if (v < 0) rc = LDAP_PARAM_ERROR;
      else ld->ld_sizelimit = v;
      break;
    case LDAP_OPT_TIMELIMIT:
      if (v < 0) rc = LDAP_PARAM_ERROR;
      else ld->ld_timelimit = v;
      break;
    case LDAP_OPT_REFERRALS:
    case LDAP_OPT_RESTART: {
      std::uint32_t bit = option == LDAP_OPT_REFERRALS ? LDAP_BITOPT_REFERRALS : LDAP_BITOPT_RESTART;
      if (v == 1) ld->ld_options |= bit;
      else if (v == 0) ld->ld_options &= ~bit;
      else rc = LDAP_PARAM_ERROR;
      break;
    }
    case LDAP_OPT_DEREF:
      if (v < 0 || v > 3) rc = LDAP_PARAM_ERROR;
      else ld->ld_deref = v;
      break;
    case LDAP_OPT_REFHOPLIMIT:
    case LDAP_OPT_REFERRAL_HOP_LIMIT:
      if (v < 0) rc = LDAP_PARAM_ERROR;
      else ld->ld_refhoplimit = v;
      break;
    case LDAP_OPT_DEBUG:
      if (v < 0 || v > 65535) rc = LDAP_PARAM_ERROR;
      else ldap_debug_set_mask(v);
      break;
    case LDAP_OPT_SSL_CIPHER:
      rc = checkCiphers(ld, static_cast<const char*>(value));
      record(ld, rc);
      return rc;
    case LDAP_OPT_SSL_TIMEOUT:
      if (v < 0 || v > 86400) rc = LDAP_PARAM_ERROR;
      else ld->ld_ssl_timeout = v;
      break;
    case LDAP_OPT_REBIND_FN:
      ld->ld_rebindproc = reinterpret_cast<LDAPRebindProc>(const_cast<void*>(value));
      break;
    case LDAP_OPT_PROTOCOL_VERSION: {
      if (!value) {
        rc = LDAP_PARAM_ERROR;
        break;
      }
      int version = *static_cast<const int*>(value);
      if (version != LDAP_VERSION2 && version != LDAP_VERSION3) rc = LDAP_PARAM_ERROR;
      else ld->ld_version = version;
      break;
    }
    case LDAP_OPT_SERVER_CONTROLS:
    case LDAP_OPT_CLIENT_CONTROLS: {
      auto* list = static_cast<LDAPControl**>(const_cast<void*>(value));
      if (option == LDAP_OPT_CLIENT_CONTROLS && ldap_controls_have_critical(list)) {
        rc = LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
        break;
      }
      LDAPControl*** slot = option == LDAP_OPT_SERVER_CONTROLS ? &ld->ld_sctrls : &ld->ld_cctrls;
      ldap_controls_free(*slot);
      *slot = nullptr;
      rc = ldap_copy_controls(slot, list);
      break;
    }
    case LDAP_OPT_52:
      if (v != 0 && v != 1) rc = LDAP_PARAM_ERROR;
      else ld->ld_opt52 = v;
      break;
    case LDAP_OPT_54:
      if (v != 2 && v != 3) rc = LDAP_PARAM_ERROR;
      else ld->ld_opt54 = v;
      break;
    case LDAP_OPT_UTF8_IO:
      if (v != 0 && v != 1) rc = LDAP_PARAM_ERROR;
      else ld->ld_utf8 = v;
      break;
    default:
      rc = LDAP_PARAM_ERROR;
      break;
  }
  record(ld, rc);
  return rc;
}

int ldap_get_option_direct(LDAP* ld, int option, void* out) {
  auto* iout = static_cast<int*>(out);
  int rc = 0;
  switch (option) {
    case LDAP_OPT_SIZELIMIT: *iout = ld->ld_sizelimit; break;
    case LDAP_OPT_TIMELIMIT: *iout = ld->ld_timelimit; break;
    case LDAP_OPT_REFERRALS: *iout = (ld->ld_options & LDAP_BITOPT_REFERRALS) ? 1 : 0; break;
    case LDAP_OPT_RESTART: *iout = (ld->ld_options & LDAP_BITOPT_RESTART) ? 1 : 0; break;
    case LDAP_OPT_DEREF: *iout = ld->ld_deref; break;
    case LDAP_OPT_REFHOPLIMIT:
    case LDAP_OPT_REFERRAL_HOP_LIMIT: *iout = ld->ld_refhoplimit; break;
    case LDAP_OPT_DEBUG: *iout = ldap_debug_get_mask(); break;
    case LDAP_OPT_SSL_CIPHER:
      if (!ld->ld_ciphers) rc = LDAP_PARAM_ERROR;
      else if (!(*static_cast<char**>(out) = strdup(ld->ld_ciphers))) rc = LDAP_NO_MEMORY;
      break;
    case LDAP_OPT_SSL_TIMEOUT: *iout = ld->ld_ssl_timeout; break;
    case LDAP_OPT_REBIND_FN: *static_cast<LDAPRebindProc*>(out) = ld->ld_rebindproc; break;
    case LDAP_OPT_SSL:
    case LDAP_OPT_NOT_SSL:
    case LDAP_OPT_SSL_SOCKET: {
      if (ld == &g_defaults) break;
      LDAPConn* lc = get_default_connection(ld);
      if (lc && lc->lconn_sb.sb_ssl) {
        if (option == LDAP_OPT_SSL) *iout = ld->ld_secure ? 1 : 0;
        else if (option == LDAP_OPT_NOT_SSL) *iout = ld->ld_secure ? 0 : 1;
        else *iout = 1;
      }
      break;
    }
    case LDAP_OPT_PROTOCOL_VERSION: *iout = ld->ld_version; break;
    case LDAP_OPT_SERVER_CONTROLS:
      rc = ldap_copy_controls(static_cast<LDAPControl***>(out), ld->ld_sctrls);
      break;
    case LDAP_OPT_CLIENT_CONTROLS:
      rc = ldap_copy_controls(static_cast<LDAPControl***>(out), ld->ld_cctrls);
      break;
    case LDAP_OPT_API_INFO: {
      auto* info = static_cast<LDAPAPIInfo*>(out);
      if (info->ldapai_info_version != 1) {
        info->ldapai_info_version = 1;
        rc = LDAP_PARAM_ERROR;
        break;
      }
      auto** ext = static_cast<char**>(std::calloc(2, sizeof(char*)));
      if (!ext || !(ext[0] = strdup("VIRTUAL_LIST_VIEW"))) {
        std::free(ext);
        rc = LDAP_NO_MEMORY;
        break;
      }
      info->ldapai_api_version = 2004;
      info->ldapai_protocol_version = 3;
      info->ldapai_extensions = ext;
      info->ldapai_vendor_name = const_cast<char*>("Quorrin Dynamics Corp.");
      info->ldapai_vendor_version = 510;
      break;
    }
    case LDAP_OPT_API_FEATURE_INFO: {
      auto* f = static_cast<LDAPAPIFeatureInfo*>(out);
      if (f->ldapaif_info_version != 1) {
        f->ldapaif_info_version = 1;
        rc = LDAP_PARAM_ERROR;
        break;
      }
      f->ldapaif_version = (f->ldapaif_name && std::strcmp(f->ldapaif_name, "VIRTUAL_LIST_VIEW") == 0) ? 1000 : 0;
      break;
    }
    case LDAP_OPT_HOST_NAME: {
      const char* host = ld->ld_host;
      if (ld != &g_defaults) {
        LDAPConn* lc = get_default_connection(ld);
        if (lc && lc->lconn_host) host = lc->lconn_host;
      }
      char* copy = copy_or_null(host);
      if (host && !copy) rc = LDAP_NO_MEMORY;
      *static_cast<char**>(out) = copy;
      break;
    }
    case LDAP_OPT_ERROR_NUMBER: *iout = ld == &g_defaults ? 0 : ldap_get_errno_direct(ld); break;
    case LDAP_OPT_ERROR_STRING: *static_cast<char**>(out) = nullptr; break;
    case LDAP_OPT_EXT_ERROR: *iout = ld == &g_defaults ? 0 : ldap_get_exterror_direct(ld); break;
    case LDAP_OPT_52: *iout = ld->ld_opt52; break;
    case LDAP_OPT_54: *iout = ld->ld_opt54; break;
    case LDAP_OPT_PLUGIN_VALUE: *iout = static_cast<int>(ld->ld_plugin_value); break;
    case LDAP_OPT_PEER_CERT_56:
    case LDAP_OPT_PEER_CERT_57:
    case LDAP_OPT_SSL_CIPHER_ENV:
    case LDAP_OPT_SSL_KEYRING:
    case LDAP_OPT_SSL_CERT_LABEL:
      rc = ld == &g_defaults ? LDAP_PARAM_ERROR : ldap_ssl_get_option(ld, option, static_cast<char**>(out));
      break;
    case LDAP_OPT_UTF8_IO: *iout = ld->ld_utf8; break;
    default: rc = LDAP_PARAM_ERROR; break;
  }
  if (rc != 0) record(ld, rc);
  return rc;
}

namespace {

// Takes the record an option call works on, locked: the caller's handle,
// touched only when it is one and no unbind has begun (counted in `op` as
// an operation, an unbind waits for the call to end), or for none the
// process defaults. 0, or the call's result when nothing was taken.
int TakeOptionRecord(LDAP*& ld, std::optional<LDAPOperation>& op) {
  if (ld) {
    op.emplace(ld);
    if (!op->ok()) return op->rc();
  } else if (!(ld = defaults_record())) {
    return -1;
  }
  if (LDAP_TAKE(&ld->ld_lock) != 0) {
    record(ld, LDAP_LOCK_FAILED);
    return LDAP_LOCK_FAILED;
  }
  return 0;
}

}  // namespace

extern "C" HMV_EXPORT int ldap_set_option(LDAP* ld, int option, const void* value) {
  std::optional<LDAPOperation> op;
  if (int taken = TakeOptionRecord(ld, op); taken != 0) return taken;
  int rc;
  if (read_through(option) && value && no_address(value)) {
    record(ld, LDAP_PARAM_ERROR);
    rc = LDAP_PARAM_ERROR;
  } else if (option == LDAP_OPT_PROTOCOL_VERSION) {
    if (no_address(value)) {
      record(ld, LDAP_PARAM_ERROR);
      rc = LDAP_PARAM_ERROR;
    } else {
      rc = ldap_set_option_direct(ld, option, value);
    }
  } else if (ld->ld_version < LDAP_VERSION3) {
    rc = ldap_set_option_direct(ld, option, value);
  } else if (by_address(option)) {
    if (no_address(value)) {
      record(ld, LDAP_PARAM_ERROR);
      rc = LDAP_PARAM_ERROR;
    } else {
      rc = ldap_set_option_direct(ld, option,
                                  reinterpret_cast<const void*>(static_cast<std::intptr_t>(*static_cast<const int*>(value))));
    }
  } else if (option == LDAP_OPT_API_INFO || option == LDAP_OPT_API_FEATURE_INFO) {
    record(ld, LDAP_PARAM_ERROR);
    rc = LDAP_PARAM_ERROR;
  } else {
    rc = ldap_set_option_direct(ld, option, value);
  }
  LDAP_GIVE(&ld->ld_lock);
  return rc;
}

extern "C" int ldap_get_option(LDAP* ld, int option, void* out) {
  if (no_address(out)) return LDAP_PARAM_ERROR;
  std::optional<LDAPOperation> op;
  if (ld && (option == LDAP_OPT_PEER_CERT_56 || option == LDAP_OPT_PEER_CERT_57)) {
    // The peer's certificate is read under the connection's write lock, and
    // a writer that opens the connection takes the handle's lock while it
    // holds that one: taken under the handle's lock, it could deadlock.
    op.emplace(ld);
    if (!op->ok()) return op->rc();
    int rc = ldap_ssl_get_option(ld, option, static_cast<char**>(out));
    if (rc != 0) record(ld, rc);
    return rc;
  }
  if (int taken = TakeOptionRecord(ld, op); taken != 0) return taken;
  int rc = ldap_get_option_direct(ld, option, out);
  LDAP_GIVE(&ld->ld_lock);
  return rc;
}

int ldap_translation_on(LDAP* ld) {
  if (!ld && !(ld = defaults_record())) return 0;
  return ld->ld_utf8 == 0 ? 1 : 0;
}
