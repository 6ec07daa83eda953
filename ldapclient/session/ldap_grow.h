// Growth of the arrays the library fills from a server's answer, one item
// at a time, where the server decides how many items there are.
#pragma once

#include <cstddef>
#include <cstdlib>

// Makes room for `used + extra` items in *array, which holds *cap. The
// capacity doubles, so that n items cost O(n) copying in all: grown by one
// each time, a list of tens of thousands of items (a few hundred kilobytes
// from a server) would take seconds. false without memory; *array and *cap
// are then unchanged.
template <class T>
bool ldap_grow_array(T** array, std::size_t* cap, std::size_t used, std::size_t extra) {
  const std::size_t need = used + extra;
  if (*array && need <= *cap) return true;
  std::size_t ncap = *cap < 8 ? 8 : *cap;
  while (ncap < need) ncap *= 2;
  auto* grown = static_cast<T*>(std::realloc(*array, ncap * sizeof(T)));
  if (!grown) return false;
  *array = grown;
  *cap = ncap;
  return true;
}
