/* A user of libhmvyxu1.so that reaches it only through dlopen and the
 * exported calls: init, bind, search, walk, free, unbind.
 * Usage: dlopen_client <library> <host:port> <bind dn> <password> <base> <filter>
 * Prints the entry count and each DN; exits 0 when every call worked. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

/* These types are written out by hand because dlsym returns an untyped pointer: the compiler
   cannot check them, so each must match the library's own signature or the call is undefined. */
typedef void* (*init_fn)(const char*, int);
typedef int (*bind_fn)(void*, const char*, const char*);
typedef int (*search_fn)(void*, const char*, int, const char*, char**, int, void**);
typedef void* (*first_fn)(void*, void*);
typedef int (*count_fn)(void*, void*);
typedef char* (*dn_fn)(void*, void*);
typedef int (*msgfree_fn)(void*);
typedef int (*unbind_fn)(void*);
typedef int (*version_fn)(void*);
typedef const char* (*err_fn)(int);
typedef int (*setopt_fn)(void*, int, const void*);

/* Each failing step returns its own exit code, 2 to 10, so a caller can tell from the status alone
   how far the run got. */
int main(int argc, char** argv) {
  if (argc != 7) return 2;
  /* RTLD_NOW makes an unresolved function symbol fail here with 3 rather than at some later call. */
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 3;
  }
  init_fn init = (init_fn)dlsym(lib, "ldap_init");
  bind_fn bind = (bind_fn)dlsym(lib, "ldap_simple_bind_s");
  search_fn search = (search_fn)dlsym(lib, "ldap_search_s");
  first_fn first = (first_fn)dlsym(lib, "ldap_first_entry");
  count_fn count = (count_fn)dlsym(lib, "ldap_count_entries");
  dn_fn get_dn = (dn_fn)dlsym(lib, "ldap_get_dn");
  msgfree_fn msgfree = (msgfree_fn)dlsym(lib, "ldap_msgfree");
  unbind_fn unbind = (unbind_fn)dlsym(lib, "ldap_unbind");
  version_fn version = (version_fn)dlsym(lib, "ldap_version");
  err_fn err2string = (err_fn)dlsym(lib, "ldap_err2string");
  setopt_fn set_option = (setopt_fn)dlsym(lib, "ldap_set_option");
  if (!init || !bind || !search || !first || !count || !get_dn || !msgfree || !unbind || !version || !err2string ||
      !set_option)
    return 4;
  /* A lookup through the handle also covers the library's dependencies, so either name found there
     ends in 5 too. */
  if (dlsym(lib, "ldap_result") != NULL || dlsym(lib, "fber_printf") != NULL) return 5; /* not exported */
  printf("version %d\n", version(NULL));
  void* ld = init(argv[2], 0);
  if (!ld) return 6;
  int three = 3;
  if (set_option(ld, 17, &three) != 0) return 7;
  int rc = bind(ld, argv[3], argv[4]);
  if (rc != 0) {
    printf("bind: %s\n", err2string(rc));
    return 8;
  }
  void* res = NULL;
  rc = search(ld, argv[5], 2, argv[6], NULL, 0, &res);
  if (rc != 0) {
    printf("search: %s\n", err2string(rc));
    /* A failed search can still hand back a result, such as the entries gathered before a time
       limit. */
    if (res) msgfree(res);
    return 9;
  }
  printf("entries %d\n", count(ld, res));
  void* e = first(ld, res);
  /* No match is not a failure: "entries 0" is printed and the exit code stays 0. */
  if (e) {
    char* dn = get_dn(ld, e);
    printf("dn %s\n", dn ? dn : "(null)");
    free(dn);
  }
  /* The entry belongs to this result, so it must not be used after this call. */
  msgfree(res);
  return unbind(ld) == 0 ? 0 : 10;
}
