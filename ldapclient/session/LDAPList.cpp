/*
 * Keeps a doubly linked list with a running count: append links at the tail, find walks from the
 * head, and insert-or-replace joins the two, so a matching node gets new data in place and a new
 * one goes last. Nothing here takes a lock, so threads sharing a list must coordinate themselves.
 */
#include "session/LDAPList.h"

#include <cstdlib>

LDAPList* ldap_list_new() { return static_cast<LDAPList*>(std::calloc(1, sizeof(LDAPList))); }

void ldap_list_append(LDAPList* list, LDAPListNode* node) {
  if (!list || !node) return;
  node->next = nullptr;
  node->prev = list->last;
  if (list->last) list->last->next = node;
  else list->first = node;
  list->last = node;
  ++list->count;
}

int ldap_list_find(LDAPList* list, LDAPListEval eval, const void* key, LDAPListNode** found) {
  // Nulled before the argument checks, so a miss leaves no stale pointer; found may itself be null
  // when only the answer matters.
  if (found) *found = nullptr;
  if (!list || !eval) return 1;
  for (LDAPListNode* n = list->first; n; n = n->next)
    if (eval(n->data, key)) {
      if (found) *found = n;
      return 0;
    }
  return 1;
}

int ldap_list_count(const LDAPList* list) {
  int n = 0;
  for (const LDAPListNode* p = list ? list->first : nullptr; p; p = p->next) ++n;
  return n;
}

void ldap_list_clear(LDAPList* list) {
  if (!list) return;
  LDAPListNode* n = list->first;
  while (n) {
    LDAPListNode* next = n->next;
    std::free(n);
    n = next;
  }
  list->first = list->last = nullptr;
  list->count = 0;
}

void ldap_list_insert_or_replace(LDAPListEval eval, LDAPList* list, int free_old, const void* key,
                                 LDAPListNode* node) {
  LDAPListNode* hit = nullptr;
  if (ldap_list_find(list, eval, key, &hit) == 0) {
    if (free_old) std::free(hit->data);
    hit->data = node->data;
    std::free(node);
    return;
  }
  ldap_list_append(list, node);
}
