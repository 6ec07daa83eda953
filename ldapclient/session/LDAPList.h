// The library's doubly linked list: parameter blocks, configuration entries
// and the plug-in registry are kept in it. Nodes are malloc'd by the caller
// of ldap_list_append; the list frees them in ldap_list_clear.
#pragma once

struct LDAPListNode {
  void* spare;          // unused word
  LDAPListNode* next;
  LDAPListNode* prev;
  void* data;           // the node's data (often right behind the node)
};

struct LDAPList {
  LDAPListNode* last;
  LDAPListNode* first;
  long count;           // kept by append and clear
  void* spare[2];       // start as 0
};

// Compare callback: non-zero when data matches key.
typedef int (*LDAPListEval)(const void* data, const void* key);

// New empty list (free() it after ldap_list_clear), or null.
LDAPList* ldap_list_new();
void ldap_list_append(LDAPList* list, LDAPListNode* node);
// 0 with *found the first matching node; 1 when none matches or no list.
int ldap_list_find(LDAPList* list, LDAPListEval eval, const void* key, LDAPListNode** found);
int ldap_list_count(const LDAPList* list);
// Frees every node (not their separate data) and empties the list.
void ldap_list_clear(LDAPList* list);
// A matching node takes node's data (its old data freed first when
// free_old) and node is freed; otherwise node is appended.
void ldap_list_insert_or_replace(LDAPListEval eval, LDAPList* list, int free_old, const void* key,
                                 LDAPListNode* node);
