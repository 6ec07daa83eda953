/*
 * Stores plug-in parameters as a linked list searched by identifier. Setting overwrites a matching
 * pair in place or appends a new one, so each identifier occurs once. Values are kept as bare
 * pointers, without copying what they point to.
 */
#include "session/LDAPPblock.h"

#include <cstdlib>

#include "session/ldap_export.h"

namespace {

int same_id(const void* data, const void* key) {
  return static_cast<const LDAPPblockPair*>(data)->id == *static_cast<const std::int32_t*>(key);
}

}  // namespace

extern "C" {

// Exported to plug-ins loaded into the process, which fill the block.
HMV_EXPORT LDAPPblock* ldap_pblock_new() { return ldap_list_new(); }

HMV_EXPORT int ldap_pblock_set(LDAPPblock* pb, int id, void* value) {
  if (!pb) return 89;
  // Pair right behind its node: one block per pair.
  auto* node = static_cast<LDAPListNode*>(std::calloc(1, sizeof(LDAPListNode) + sizeof(LDAPPblockPair)));
  if (!node) return 90;
  // Node and pair share one allocation, so freeing the node releases both; the pair must never be
  // freed alone.
  auto* pair = reinterpret_cast<LDAPPblockPair*>(node + 1);
  pair->id = id;
  pair->value = reinterpret_cast<std::intptr_t>(value);
  node->data = pair;
  LDAPListNode* hit = nullptr;
  const std::int32_t key = id;
  // Setting 301 twice updates the first pair and drops the spare node.
  if (ldap_list_find(pb, same_id, &key, &hit) == 0) {
    static_cast<LDAPPblockPair*>(hit->data)->value = pair->value;
    std::free(node);
    return 0;
  }
  ldap_list_append(pb, node);
  return 0;
}

HMV_EXPORT int ldap_pblock_get(LDAPPblock* pb, int id, void** value) {
  LDAPListNode* hit = nullptr;
  const std::int32_t key = id;
  // On a miss *value stays untouched, so callers must check the result.
  if (ldap_list_find(pb, same_id, &key, &hit) != 0) return 1;
  *value = reinterpret_cast<void*>(static_cast<LDAPPblockPair*>(hit->data)->value);
  return 0;
}

HMV_EXPORT void ldap_pblock_destroy(LDAPPblock* pb) { ldap_list_clear(pb); }

}  // extern "C"
