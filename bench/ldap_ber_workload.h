// The workload both BER benchmarks run, written once for both codecs: the
// macros PRINTF / SCANF / ALLOC / FREE / INIT / INT_T name each side's calls.
#pragma once

#include <string>
#include <vector>

namespace ldap_ber_bench {

inline constexpr int kAttributes = 20;

inline const char* const kAttrNames[kAttributes] = {
    "cn", "sn", "givenName", "mail", "telephoneNumber", "uid", "objectClass", "ou", "title", "description",
    "street", "l", "st", "postalCode", "employeeNumber", "manager", "departmentNumber", "displayName",
    "mobile", "initials"};

// Two values per attribute, of moderate length.
inline std::vector<std::string> values_of(int attr) {
  return {std::string(kAttrNames[attr]) + "-value-one-for-the-entry",
          std::string(kAttrNames[attr]) + "-second-value-" + std::to_string(attr * 7919)};
}

// A large entry: this many attributes of this many values of this size
// (about 2.2 MB), so the buffer grows many times while it is encoded.
inline constexpr int kLargeAttributes = 22;
inline constexpr int kLargeValues = 100;
inline constexpr int kLargeValueSize = 1000;

}  // namespace ldap_ber_bench
