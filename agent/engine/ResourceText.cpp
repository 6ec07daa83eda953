#include "engine/ResourceText.h"

#include <cstring>

namespace resource_text {

void CopyName(char* destination, const char* source, std::size_t width) {
  std::size_t length = source == nullptr ? 0 : strnlen(source, width);
  if (length > 0) std::memcpy(destination, source, length);
  destination[length] = '\0';
}

void PlaceInKey(std::string& key, std::size_t offset, std::size_t width, const char* name,
                std::size_t keyLength) {
  if (key.size() < keyLength) key.resize(keyLength, ' ');
  std::size_t length = strnlen(name, width);
  key.replace(offset, width, name, length);
  key.insert(offset + length, width - length, ' ');
}

}  // namespace resource_text
