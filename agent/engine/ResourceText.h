// Helpers the resources share for their fixed-width names and keys.
#ifndef ENGINE_RESOURCETEXT_H
#define ENGINE_RESOURCETEXT_H

#include <cstddef>
#include <string>

namespace resource_text {

// Copies at most `width` characters of `source` (null: empty) into
// `destination`, which holds width + 1 bytes, and terminates it.
void CopyName(char* destination, const char* source, std::size_t width);

// Puts `name` blank-padded to `width` characters at `offset` of `key`,
// first extending the key with blanks to `keyLength` when it is shorter.
void PlaceInKey(std::string& key, std::size_t offset, std::size_t width, const char* name,
                std::size_t keyLength);

}  // namespace resource_text

#endif  // ENGINE_RESOURCETEXT_H
