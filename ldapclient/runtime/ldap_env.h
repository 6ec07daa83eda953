// Environment helpers of the LDAP client.
#pragma once

#include <cstddef>

// Size of the variable's value including the NUL, 0 when it is not set.
std::size_t ldap_chkenv(const char* name);
// New copy of the value (release with free()), or null when not set.
char* ldap_getenv(const char* name);
// Sets "name=value" in the process environment (the text is copied; an
// empty value removes the variable). Returns 0, -1 on failure; an empty or
// null text returns 0 after an error line.
int ldap_putenv(const char* text);
// Puts `value` into the separator-delimited list variable `name`: appended
// (mode 1) or prepended (other modes), unless it is already an element
// (compared after ldap_normalize_path). 0, 89 for missing arguments or a
// failed update, 90 when memory is short.
int ldap_change_env_var(int mode, const char* name, char separator, const char* value);
// 1 when item is one element of list (bounded on the left by the start or
// the separator, on the right by the end, the separator or white space),
// 0 when not, 90 when memory is short.
int ldap_env_var_contains(char separator, const char* list, const char* item);
// The decimal number at the start of text (after blanks and an optional
// sign), as atoi reads it, but held to the range of int: a value past it
// gives INT_MAX or INT_MIN. 0 for null text or text without a leading
// digit. errno is left as it was.
int ldap_text_to_int(const char* text);
// Upper-cases text in place and turns every backslash into a slash.
void ldap_normalize_path(char* text);
