// Message catalogues (ICU resource bundles) come from files the application
// or the environment names, and ICU reads a bundle's offsets and lengths on
// trust: a damaged file makes it read far outside the file. Every file ICU
// may read for a bundle name is therefore checked whole before ICU opens it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fyrccl {

// What a bundle that uses a pool bundle may refer to in it: the pool's key
// texts and its 16-bit string units, and the checksum both must carry.
struct JqtBundlePool {
    const char* keys = nullptr;
    size_t keyBytes = 0;
    const uint16_t* units = nullptr;
    size_t unitCount = 0;
    int32_t checksum = 0;
};

// True when the bytes of a ".res" file (its data header included) hold a
// resource bundle in which every resource, key and text lies inside the file
// and ends where its length says, so ICU can read any of it. pool: the
// checked pool bundle of the same directory, or null when there is none. A
// pool bundle that is sound fills *asPool (when given) with what its users
// may refer to; those point into bytes.
bool JqtBundleDataSound(const uint8_t* bytes, size_t size, const JqtBundlePool* pool, JqtBundlePool* asPool);

// True when the bytes of a ".dat" package hold a table of contents inside
// the file whose ".res" items are sound bundles.
bool JqtBundlePackageSound(const uint8_t* bytes, size_t size);

// True when every file ICU may read for the bundle name (a directory path,
// or a name looked up in ICU's data directories) is sound or absent. Names
// of ICU's own data are not looked at. locale: the one the bundle is opened
// for (null: the default locale); in a directory that may be searched but
// not listed, the files ICU opens by name for it are the ones looked at.
// Memory running out throws std::bad_alloc, so that it is not taken for a
// damaged file.
bool JqtBundleFilesSound(const char* bundleName, const char* locale = nullptr);

}  // namespace fyrccl
