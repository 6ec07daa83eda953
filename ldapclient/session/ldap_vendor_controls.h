// Controls and extended-operation values under the library's own object
// identifiers: chaining audit, group, transaction, value limits, account
// status, effective password policy and group evaluation.
#pragma once

#include "ber/BerElement.h"

struct LDAP;
struct LDAPControl;

inline constexpr const char* LDAP_CONTROL_CHAINING_AUDIT = "1.3.6.1.4.1.61904.10.1";
inline constexpr const char* LDAP_CONTROL_GROUP = "1.3.6.1.4.1.61904.10.2";
inline constexpr const char* LDAP_CONTROL_TRANSACTION = "1.3.6.1.4.1.61904.10.3";
inline constexpr const char* LDAP_CONTROL_LIMIT_NUM_VALUES = "1.3.6.1.4.1.61904.10.4";
inline constexpr const char* LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE = "1.3.6.1.4.1.61904.10.5";
inline constexpr const char* LDAP_CONTROL_REPLICATION_BYPASS = "1.3.6.1.4.1.61904.10.6";
inline constexpr const char* LDAP_CONTROL_DO_NOT_REPLICATE = "1.3.6.1.4.1.61904.10.7";
inline constexpr const char* LDAP_CONTROL_MANAGE_DSAIT = "1.3.6.1.4.1.61904.10.8";
inline constexpr const char* LDAP_EXOP_EFFECTIVE_PWDPOLICY_RESPONSE = "1.3.6.1.4.1.61904.11.2";

// Items of the effective-password-policy response: room for 24 at first,
// grown as the server sends more.
struct LDAPPolicyItem {
  char* name;
  char** values;  // null-terminated, may be null
};
struct LDAPEffectivePolicy {
  int count;
  int capacity;
  LDAPPolicyItem* items;
  char** sources;  // the optional [0] set, or null
};

// Items of the value-limit response control.
struct LDAPLimitItem {
  char* attribute;
  long returned;
  long total;
};
struct LDAPLimitResponse {
  char* dn;
  int count;
  LDAPLimitItem* items;
};

extern "C" {
int ldap_create_chaining_audit_control(LDAP* ld, char** dns, const char* text, int critical, LDAPControl** out);
int ldap_create_group_control_from_list(LDAP* ld, char** dns, int normalized, LDAPControl** out);
int ldap_create_group_control(LDAP* ld, const berval* value, LDAPControl** out);
int ldap_create_transaction_control(LDAP* ld, const char* txn_id, LDAPControl** out);
int ldap_create_limit_num_values_control(LDAP* ld, long per_attribute, long total, int flag, int critical,
                                         LDAPControl** out);
int ldap_parse_limit_num_values_response(LDAP* ld, LDAPControl** ctrls, LDAPLimitResponse** out);
void ldap_free_limit_num_values_response(LDAPLimitResponse* r);
int ldap_create_replication_bypass_control(LDAP* ld, LDAPControl** out);
int ldap_create_do_not_replicate_control(LDAP* ld, LDAPControl** out);
int ldap_create_manage_dsait_control(LDAP* ld, int critical, LDAPControl** out);

int ldap_create_account_status_request(const char* dn, berval** out);
int ldap_create_effective_pwdpolicy_request(const char* dn, berval** out);
// Parses a response value given with its response name.
int ldap_parse_effective_pwdpolicy_response(const char* oid, const berval* value, LDAPEffectivePolicy** out);
void ldap_free_effective_pwdpolicy(LDAPEffectivePolicy* p);
int ldap_create_group_eval_request(const char* dn, char** attrs, berval** out);
int ldap_create_end_transaction_request(const char* txn_id, int commit, berval** out);
int ldap_create_commit_transaction_request(const char* txn_id, berval** out);
int ldap_create_rollback_transaction_request(const char* txn_id, berval** out);
int ldap_create_prepare_transaction_request(const char* txn_id, berval** out);
int ldap_create_empty_request(berval** out);
}
