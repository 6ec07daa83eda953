// Hash index beside an insertion-ordered chain (JqtMap, JqtGroup): finds an
// entry in constant time on average, so that filling a map or group from a
// large configuration does not take time in the square of its size. The
// chain stays the owner and keeps the order; the index holds pointers only.
// A zeroed index is an empty one; one that could not get memory is dropped
// and its owner searches the chain instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fyrccl {

struct JqtHashIndex {
    struct Slot {
        uint64_t hash;
        void* item;  // null: free
    };
    Slot* slots;     // null: no table (search the chain)
    uint32_t mask;   // slot count - 1
    uint32_t count;  // items held
};

// Chains shorter than this are searched without an index: most maps and
// groups (an object's properties, a logger's listeners) hold a few entries.
inline constexpr uint32_t kJqtHashIndexFrom = 16;

// FNV-1a over n bytes; JqtHashMore continues a hash over more bytes, so the
// hash of every prefix of a text comes from one pass over it. The start
// value is drawn once per process: keys come from a settings file someone
// else may write, and with a start known beforehand, names can be chosen at
// leisure that all share one slot, which makes filling a map take time in
// the square of its size while every other thread waits for the lock.
uint64_t JqtHashSeed();
inline uint64_t JqtHashMore(uint64_t h, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(s[i]);
        h *= 1099511628211ull;
    }
    return h;
}
inline uint64_t JqtHashBytes(const char* s, size_t n) { return JqtHashMore(JqtHashSeed(), s, n); }
uint64_t JqtHashText(const char* s);
uint64_t JqtHashPointer(const void* p);

// Adds item under hash; false (and the index dropped) when memory is short.
bool JqtHashIndexInsert(JqtHashIndex* index, uint64_t hash, void* item);
// Removes exactly that item stored under hash.
void JqtHashIndexErase(JqtHashIndex* index, uint64_t hash, void* item);
void JqtHashIndexFree(JqtHashIndex* index);

// Home slot of a hash. FNV's low bits depend on the low bits of its state
// alone, so every bit is mixed into the ones the mask keeps.
inline uint32_t JqtHashHome(uint64_t hash, uint32_t mask) {
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return static_cast<uint32_t>(hash) & mask;
}

// The first item under hash for which match(item) holds, or null.
template <class Match>
void* JqtHashIndexFind(const JqtHashIndex* index, uint64_t hash, Match match) {
    if (index->slots == nullptr) return nullptr;
    for (uint32_t i = JqtHashHome(hash, index->mask);; i = (i + 1) & index->mask) {
        const JqtHashIndex::Slot& s = index->slots[i];
        if (s.item == nullptr) return nullptr;
        if (s.hash == hash && match(s.item)) return s.item;
    }
}

}  // namespace fyrccl
