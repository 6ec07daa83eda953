#include "session/ldap_export.h"
#include "session/ldap_bind.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ber/ber_classic.h"
#include "ber/fber_encode.h"
#include "codeset/ldap_xlate.h"
#include "runtime/ldap_debug.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_connect.h"
#include "session/ldap_plugin.h"
#include "session/ldap_result.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

void set_error(LDAP* ld, int rc) { ldap_set_lderrno_direct(ld, rc, nullptr, nullptr); }

// Credentials with a length and no data name bytes that are not there:
// sent, they would be read from nowhere, or turn into an empty password,
// which a server may take for an unauthenticated bind and answer with
// success. Every way into a bind asks this first; absent credentials are
// fine.
bool cred_usable(const berval* cred) { return !cred || cred->bv_val || !cred->bv_len; }

// Refuses unusable credentials with the handle's error set: 0 or
// LDAP_PARAM_ERROR.
int check_cred(LDAP* ld, const berval* cred) {
  if (cred_usable(cred)) return 0;
  set_error(ld, LDAP_PARAM_ERROR);
  return LDAP_PARAM_ERROR;
}

// Makes the message, id and record of a request on lc; 0 or the code.
int start_request(LDAP* ld, LDAPConn* lc, LDAPMessage** out) {
  LDAPMessage* msg = ldap_alloc_message(lc);
  if (!msg) return LDAP_NO_MEMORY;
  int id = ldap_msg_table_get_next_msgid(lc->lconn_table);
  if (id < 0) {
    free_msg(msg, 0);
    // A full table on a failed connection gives no id: the server is gone.
    return ldap_conn_broken(lc) ? LDAP_SERVER_DOWN : LDAP_LOCAL_ERROR_CODE;
  }
  msg->lm_msgid = id;
  // Known as a bind from the start, so that its bytes are cleared however
  // the request ends.
  msg->lm_msgtype = LDAP_REQ_BIND;
  if (!(msg->lm_ber = ldap_alloc_ber(ld, 0))) {
    free_msg(msg, 0);
    ldap_msg_table_release_msgid(lc->lconn_table, id);
    return LDAP_NO_MEMORY;
  }
  // Nor is the password left behind when the request outgrows its buffer.
  fber_set_secret(msg->lm_ber);
  *out = msg;
  return 0;
}

// Closes the request (controls, outer sequence) and sends it.
int finish_request(LDAP* ld, LDAPConn* lc, LDAPMessage* msg, LDAPControl** sctrls, bool ok, int* msgidp) {
  int id = msg->lm_msgid;
  int rc = 0;
  if (!ok || (sctrls && *sctrls && put_ctrls_into_ber(msg->lm_ber, sctrls) != 0) || fber_printf(msg->lm_ber, "}") != 0)
    rc = LDAP_ENCODING_ERROR;
  if (rc != 0) {
    free_msg(msg, 0);
    ldap_msg_table_release_msgid(lc->lconn_table, id);
    set_error(ld, rc);
    return rc;
  }
  msg->lm_msgtype = LDAP_REQ_BIND;
  rc = ldap_msg_table_send_message(lc->lconn_table, ld, msg);
  if (rc != 0) {
    ldap_msg_table_release_msgid(lc->lconn_table, id);
    set_error(ld, rc);
    return rc;
  }
  *msgidp = id;
  set_error(ld, 0);
  return 0;
}

int protocol_version(LDAP* ld) {
  if (LDAP_TAKE(&ld->ld_lock) != 0) return LDAP_VERSION3;
  int v = ld->ld_version;
  LDAP_GIVE(&ld->ld_lock);
  return v;
}

// Waits for the bind result; the answer from it, freeing it.
int wait_bind(LDAP* ld, int id, LDAPMessage** res) {
  int rc = ldap_result_int(ld, id, 1, nullptr, res);
  if (rc <= 0 || !*res) {
    int code = ldap_get_errno_direct(ld);
    return code ? code : LDAP_SERVER_DOWN;
  }
  return 0;
}

// Keeps the data of a SASL bind for rebinding during referral chasing.
int save_bind_data(LDAP* ld, const char* mechanism, const berval* cred, LDAPControl** sctrls, LDAPControl** cctrls) {
  if (LDAP_TAKE(&ld->ld_lock) != 0) return LDAP_LOCK_FAILED;
  int rc = 0;
  char* mech = strdup(mechanism);
  berval* copy = cred ? ber_bvdup(cred) : nullptr;
  LDAPControl** s = nullptr;
  LDAPControl** c = nullptr;
  if (!mech || (cred && !copy) || ldap_copy_controls(&s, sctrls) != 0 || ldap_copy_controls(&c, cctrls) != 0) {
    std::free(mech);
    ldap_free_bind_cred(copy);
    ldap_controls_free(s);
    ldap_controls_free(c);
    rc = LDAP_NO_MEMORY;
  } else {
    std::free(ld->ld_mechanism);
    ld->ld_mechanism = mech;
    ld->ld_bind_method = 2;
    ldap_free_bind_cred(ld->ld_bind_cred);
    ld->ld_bind_cred = copy;
    ldap_controls_free(ld->ld_sctrls);
    ldap_controls_free(ld->ld_cctrls);
    ld->ld_sctrls = s;
    ld->ld_cctrls = c;
  }
  LDAP_GIVE(&ld->ld_lock);
  return rc;
}

int sasl_encode_and_send(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** sctrls,
                         int* msgidp, LDAPConn* lc) {
  if (int rc = check_cred(ld, cred); rc != 0) return rc;
  if (!lc) lc = get_default_connection(ld);
  if (!lc || !lc->lconn_table) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_sasl_bind_encode_and_send: NULL server connection\n");
    set_error(ld, LDAP_ENCODING_ERROR);
    return LDAP_ENCODING_ERROR;
  }
  LDAPMessage* msg = nullptr;
  if (int rc = start_request(ld, lc, &msg); rc != 0) {
    set_error(ld, rc);
    return rc;
  }
  BerElement* ber = msg->lm_ber;
  // The bind name and credentials never reach the translation trace.
  XlateSecretScope secret;
  bool ok = fber_printf(ber, "{it{is", static_cast<long>(msg->lm_msgid), 0x60ul,
                        static_cast<long>(protocol_version(ld)), dn ? dn : "") == 0 &&
            fber_start_seqorset(ber, 0xA3, 0x30) == 0 && fber_printf_raw(ber, "s", mechanism) == 0;
  if (ok && cred) ok = fber_printf_raw(ber, "o", cred->bv_len ? cred->bv_val : "", cred->bv_len) == 0;
  if (ok) ok = fber_put_seqorset(ber) == 0 && fber_printf(ber, "}") == 0;
  return finish_request(ld, lc, msg, sctrls, ok, msgidp);
}

int sasl_bind_int(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** sctrls,
                  LDAPControl** cctrls, berval** servercredp, int async, int* msgidp) {
  if (tracing())
    ldap_debug_printf(TRC_API,
                      "ldap_sasl_bind_int: ld(%p) dn(%s) mechanism(%s) cred(%p), serverctrls(%p) clientctls(%p) "
                      "servercredp(%p), async(%d), msgidp(%p)\n",
                      static_cast<void*>(ld), dn ? dn : "<NULL>", mechanism ? mechanism : "<NULL>",
                      static_cast<const void*>(cred), static_cast<void*>(sctrls), static_cast<void*>(cctrls),
                      static_cast<void*>(servercredp), async, static_cast<void*>(msgidp));
  if (int rc = check_cred(ld, cred); rc != 0) return rc;
  int local_id = -1;
  if (async) {
    if (!msgidp) {
      set_error(ld, LDAP_PARAM_ERROR);
      return LDAP_PARAM_ERROR;
    }
    *msgidp = -1;
  } else {
    msgidp = &local_id;
  }
  int rc;
  if (mechanism && *mechanism) {
    if (strcasecmp(mechanism, "EXTERNAL") != 0) {
      if ((rc = save_bind_data(ld, mechanism, cred, sctrls, cctrls)) != 0) {
        set_error(ld, rc);
        return rc;
      }
      if (!async) {
        rc = ldap_sasl_bind_call_plugin(ld, dn, mechanism, cred, sctrls, cctrls, async, msgidp);
        if (rc != LDAP_UNAVAILABLE_CRITICAL_EXTENSION && rc != 192) {
          set_error(ld, rc);
          return rc;
        }
        if (tracing()) {
          ldap_debug_printf(TRC_API, "ldap_sasl_bind_int: ldap_sasl_bind_call_plugin() returns rc = %d\n", rc);
          ldap_debug_printf(TRC_API, "ldap_sasl_bind_int: Attempting to bind with ldap_sasl_bind_s_direct() instead\n");
        }
      }
    } else {
      if ((dn && *dn) || (cred && cred->bv_len)) {
        set_error(ld, LDAP_PARAM_ERROR);
        return LDAP_PARAM_ERROR;
      }
      if ((rc = save_bind_data(ld, "EXTERNAL", cred, sctrls, cctrls)) != 0) {
        set_error(ld, rc);
        return rc;
      }
    }
    if (tracing()) ldap_debug_printf(TRC_API, "ldap_sasl_bind_int: Sending %s Bind request\n", mechanism);
    rc = sasl_encode_and_send(ld, dn, mechanism, cred, sctrls, msgidp, nullptr);
  } else {
    rc = ldap_sasl_bind_direct(ld, dn, nullptr, cred, sctrls, msgidp, nullptr);
  }
  if (rc != 0) {
    set_error(ld, rc);
    return rc;
  }
  if (async) return 0;
  LDAPMessage* res = nullptr;
  if ((rc = wait_bind(ld, *msgidp, &res)) != 0) return rc;
  LDAPControl** ctrls = nullptr;
  int code = 0;
  int prc = ldap_parse_result(ld, res, &code, nullptr, nullptr, nullptr, &ctrls, 0);
  if (prc != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_sasl_bind_s_int: couldn't parse result for controls. rc = %d\n", prc);
    ctrls = nullptr;
  }
  ldap_save_bind_controls(ld, ctrls);
  ldap_controls_free(ctrls);
  return ldap_parse_sasl_bind_result_direct(ld, res, servercredp, 1);
}

}  // namespace

void ldap_free_bind_cred(berval* cred) {
  if (!cred) return;
  // The credentials of a SASL bind may hold the password itself (PLAIN):
  // cleared before the memory goes back, as the request they went out in.
  if (cred->bv_val && cred->bv_len) explicit_bzero(cred->bv_val, cred->bv_len);
  ber_bvfree(cred);
}

int ldap_sasl_bind_call_plugin(LDAP* ld, const char* dn, const char* mechanism, const berval* cred,
                               LDAPControl** sctrls, LDAPControl** cctrls, int async, int* msgidp) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_sasl_bind_call_plugin \n");
  int rc = ldap_plugin_sasl_bind(ld, dn, mechanism, cred, sctrls, cctrls, async, msgidp);
  set_error(ld, rc);
  return rc;
}

int ldap_simple_bind_direct(LDAPConn* lc, LDAP* ld, const char* dn, const char* passwd, LDAPControl** sctrls,
                            int* msgidp) {
  return ldap_simple_bind_counted(lc, ld, dn, passwd ? passwd : "", passwd ? std::strlen(passwd) : 0, sctrls, msgidp);
}

int ldap_simple_bind_counted(LDAPConn* lc, LDAP* ld, const char* dn, const char* passwd, unsigned long passwd_len,
                             LDAPControl** sctrls, int* msgidp) {
  if (tracing())
    ldap_debug_printf(TRC_API,
                      "ldap_simple_bind_direct: entering with ld(%p) dn(%s) pw(***) serverctrls(%p) clientctrls(%p) "
                      "msgidp(*x) connection(%p)\n",
                      static_cast<void*>(ld), dn ? dn : "<NULL>", static_cast<void*>(sctrls), nullptr,
                      static_cast<void*>(lc));
  *msgidp = -1;
  // A name with an empty password is an unauthenticated bind: a server that
  // takes it answers success yet binds nobody, so a caller checking a
  // user's password would take an empty one for the right one. It is
  // refused before anything is sent; an anonymous bind (no name and no
  // password) goes out as before.
  if (dn && *dn && passwd_len == 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "ldap_simple_bind_direct: a DN with an empty password is refused\n");
    set_error(ld, LDAP_PARAM_ERROR);
    return LDAP_PARAM_ERROR;
  }
  if (!lc) lc = get_default_connection(ld);
  if (!lc) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_simple_bind_direct: found NULL server\n");
    set_error(ld, LDAP_ENCODING_ERROR);
    return LDAP_ENCODING_ERROR;
  }
  if (!lc->lconn_table) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_simple_bind_direct: returning rc=%d, error=LDAP_ENCODING_ERROR\n", 83);
    set_error(ld, LDAP_ENCODING_ERROR);
    return LDAP_ENCODING_ERROR;
  }
  LDAPMessage* msg = nullptr;
  if (int rc = start_request(ld, lc, &msg); rc != 0) {
    set_error(ld, rc);
    return rc;
  }
  bool ok;
  {
    // The bind name and password never reach the translation trace.
    XlateSecretScope secret;
    // Counted: every byte the caller gave is the password, a zero byte
    // included, so that the server judges exactly those bytes.
    ok = fber_printf(msg->lm_ber, "{it{isto}", static_cast<long>(msg->lm_msgid), 0x60ul,
                     static_cast<long>(protocol_version(ld)), dn ? dn : "", 0x80ul, passwd ? passwd : "",
                     passwd ? passwd_len : 0ul) == 0;
  }
  int rc = finish_request(ld, lc, msg, sctrls, ok, msgidp);
  if (rc != 0 && tracing())
    ldap_debug_printf(TRC_ERROR, "ldap_simple_bind_direct: returning rc=%d, error=%s\n", rc,
                      ldap_err2string(ldap_get_errno_direct(ld)));
  return rc;
}

int ldap_sasl_bind_direct(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** sctrls,
                          int* msgidp, LDAPConn* lc) {
  if (int rc = check_cred(ld, cred); rc != 0) return rc;
  if (!mechanism || !*mechanism) {
    // A simple bind: the credentials are the password, all of their bytes.
    // Cut at a zero byte, "pw\0anything" would be sent as "pw" and a server
    // would accept credentials the caller never gave.
    const bool has = cred && cred->bv_len;
    return ldap_simple_bind_counted(lc, ld, dn, has ? cred->bv_val : "", has ? cred->bv_len : 0, sctrls, msgidp);
  }
  if (strcasecmp(mechanism, "EXTERNAL") == 0) return sasl_encode_and_send(ld, dn, mechanism, cred, sctrls, msgidp, lc);
  set_error(ld, LDAP_PARAM_ERROR);
  return LDAP_PARAM_ERROR;
}

int ldap_sasl_bind_s_direct(LDAP* ld, const char* dn, const char* mechanism, const berval* cred,
                            LDAPControl** sctrls, LDAPControl** cctrls, berval** servercredp) {
  (void)cctrls;
  LDAPCollectOwn own;
  int id = -1;
  // sasl_encode_and_send refuses unusable credentials before it sends.
  int rc = sasl_encode_and_send(ld, dn, mechanism, cred, sctrls, &id, nullptr);
  if (rc != 0) return rc;
  LDAPMessage* res = nullptr;
  if ((rc = wait_bind(ld, id, &res)) != 0) return rc;
  return ldap_parse_sasl_bind_result_direct(ld, res, servercredp, 1);
}

extern "C" {

HMV_EXPORT int ldap_simple_bind_s(LDAP* ld, const char* dn, const char* passwd) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_simple_bind_s: \n");
  LDAPOperation op(ld);
  if (!op.ok()) return LDAP_PARAM_ERROR;
  LDAPCollectOwn own;
  int id = -1;
  int rc = ldap_simple_bind_direct(nullptr, ld, dn, passwd, nullptr, &id);
  if (rc == 0) {
    LDAPMessage* res = nullptr;
    rc = wait_bind(ld, id, &res);
    if (rc == 0) rc = ldap_result2error_direct(ld, res, 1);
  }
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_simple_bind_s: returning rc(%d)\n", rc);
  return rc;
}

int ldap_simple_bind(LDAP* ld, const char* dn, const char* passwd) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_simple_bind: entering with ld(%p) dn(%s) pw(***)\n", static_cast<void*>(ld), dn ? dn : "<NULL>");
  LDAPOperation op(ld);
  if (!op.ok()) return -1;
  int id = -1;
  if (ldap_simple_bind_direct(nullptr, ld, dn, passwd, nullptr, &id) != 0) {
    if (tracing()) ldap_debug_printf(TRC_API, "ldap_simple_bind: returning rc=-1\n");
    return -1;
  }
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_simple_bind: returning msgid=%d\n", id);
  return id;
}

int ldap_bind(LDAP* ld, const char* dn, const char* cred, int method) {
  if (method != LDAP_AUTH_SIMPLE) {
    ldap_record_error(ld, LDAP_AUTH_UNKNOWN);
    return -1;
  }
  return ldap_simple_bind(ld, dn, cred);
}

int ldap_bind_s(LDAP* ld, const char* dn, const char* cred, int method) {
  if (method != LDAP_AUTH_SIMPLE) {
    ldap_record_error(ld, LDAP_AUTH_UNKNOWN);
    return LDAP_AUTH_UNKNOWN;
  }
  return ldap_simple_bind_s(ld, dn, cred);
}

int ldap_sasl_bind(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** sctrls,
                   LDAPControl** cctrls, int* msgidp) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_sasl_bind \n");
  LDAPOperation op(ld);
  if (!op.ok()) return LDAP_PARAM_ERROR;
  if (!msgidp) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_sasl_bind: bad parameters ld(%p) msgidp(%p)\n", static_cast<void*>(ld), nullptr);
    return LDAP_PARAM_ERROR;
  }
  int copied = 0;
  if (int rc = ldap_prepare_controls(ld, &sctrls, cctrls, &copied); rc != 0) return rc;
  int rc = sasl_bind_int(ld, dn, mechanism, cred, sctrls, cctrls, nullptr, 1, msgidp);
  if (copied) ldap_controls_free(sctrls);
  return rc;
}

int ldap_sasl_bind_s(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** sctrls,
                     LDAPControl** cctrls, berval** servercredp) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_sasl_bind_s: entered\n");
  LDAPOperation op(ld);
  if (!op.ok()) return LDAP_PARAM_ERROR;
  LDAPCollectOwn own;
  int rc = sasl_bind_int(ld, dn, mechanism, cred, sctrls, cctrls, servercredp, 0, nullptr);
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_sasl_bind_s: returning rc=%d\n", rc);
  return rc;
}

int ldap_set_rebind_proc(LDAP* ld, void* proc) {
  LDAPOperation op(ld);
  if (!op.ok()) return LDAP_PARAM_ERROR;
  if (LDAP_TAKE(&ld->ld_lock) != 0) {
    set_error(ld, LDAP_LOCK_FAILED);
    return LDAP_LOCK_FAILED;
  }
  ld->ld_rebindproc = reinterpret_cast<LDAPRebindProc>(proc);
  LDAP_GIVE(&ld->ld_lock);
  return 0;
}

}  // extern "C"
