/*
 * Bounded name copying, and rewriting of one blank-padded field inside a longer key.
 */
#include "engine/ResourceText.h"

#include <cstring>

#include "foundation/TextHelpers.h"

namespace resource_text {

void CopyName(char* destination, const char* source, std::size_t width) {
  VYDstrncpy(destination, source, width + 1);
}

void PlaceInKey(std::string& key, std::size_t offset, std::size_t width, const char* name,
                std::size_t keyLength) {
  if (key.size() < keyLength) key.resize(keyLength, ' ');
  std::size_t length = strnlen(name, width);
  key.replace(offset, width, name, length);
  // A 5-character name replaces all 48 characters, then 43 blanks go back in, so later fields keep
  // their offsets.
  key.insert(offset + length, width - length, ' ');
}

}  // namespace resource_text
