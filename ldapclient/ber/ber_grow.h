// Growth of the arrays filled one item at a time from a peer's data, where
// the peer decides how many items there are (values of an attribute, strings
// of a SET OF, controls of a response, items of a control value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Makes room for `need` items in *array, which holds *cap. The first block
// takes `first` items (at least `need`); after that the capacity doubles, so
// that n items cost O(log n) reallocations and O(n) copying in all. Grown by
// a fixed step instead, an attribute with millions of values would be copied
// over and over. false without memory or when the size would overflow;
// *array and *cap are then unchanged.
template <class T>
bool ber_grow_array(T** array, std::size_t* cap, std::size_t need, std::size_t first = 8) {
  if (*array && need <= *cap) return true;
  std::size_t ncap = *array ? *cap : 0;
  if (ncap < first) ncap = first;
  if (ncap == 0) ncap = 1;
  while (ncap < need) {
    if (ncap > SIZE_MAX / 2) return false;
    ncap *= 2;
  }
  if (ncap > SIZE_MAX / sizeof(T)) return false;
  auto* grown = static_cast<T*>(std::realloc(*array, ncap * sizeof(T)));
  if (!grown) return false;
  *array = grown;
  *cap = ncap;
  return true;
}
