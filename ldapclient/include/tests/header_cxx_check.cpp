// The public header compiles as C++ too, on its own, with its calls of C
// linkage.
#include <hmvyxu1.h>

#include <type_traits>

static_assert(std::is_same_v<decltype(&ldap_search_s),
                             int (*)(LDAP*, const char*, int, const char*, char**, int, LDAPMessage**)>);
static_assert(LDAP_OPT_SIZELIMIT == 0 && LDAP_SIZELIMIT_EXCEEDED == 4);
