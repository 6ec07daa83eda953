#include "JqtHashIndex.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>

#include "CxError.h"

namespace fyrccl {

uint64_t JqtHashSeed() {
    static const uint64_t seed = [] {
        uint64_t drawn = 0;
        // Without the kernel's pool this early, the clock still keeps the
        // start from being known beforehand.
        if (getrandom(&drawn, sizeof drawn, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof drawn))
            drawn = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    reinterpret_cast<uintptr_t>(&drawn);
        return 14695981039346656037ull ^ drawn;
    }();
    return seed;
}

uint64_t JqtHashText(const char* s) { return s ? JqtHashBytes(s, std::strlen(s)) : 0; }

uint64_t JqtHashPointer(const void* p) {
    // Pointers share their low bits (alignment); mix them all down.
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

namespace {

void Place(JqtHashIndex::Slot* slots, uint32_t mask, uint64_t hash, void* item) {
    uint32_t i = JqtHashHome(hash, mask);
    while (slots[i].item != nullptr) i = (i + 1) & mask;
    slots[i] = {hash, item};
}

// Grows the table so that it stays at most half full.
bool Grow(JqtHashIndex* index) {
    uint32_t size = index->slots ? index->mask + 1 : 0;
    if (size != 0 && (index->count + 1) * 2 <= size) return true;
    uint32_t next = size ? size * 2 : 64;
    if (next == 0 || next > (1u << 30)) return false;
    auto* slots = static_cast<JqtHashIndex::Slot*>(CxMemCalloc(next, sizeof(JqtHashIndex::Slot)));
    if (slots == nullptr) return false;
    for (uint32_t i = 0; i < size; ++i)
        if (index->slots[i].item != nullptr) Place(slots, next - 1, index->slots[i].hash, index->slots[i].item);
    YelMemoryFree(index->slots);
    index->slots = slots;
    index->mask = next - 1;
    return true;
}

}  // namespace

bool JqtHashIndexInsert(JqtHashIndex* index, uint64_t hash, void* item) {
    if (!Grow(index)) {
        JqtHashIndexFree(index);
        return false;
    }
    Place(index->slots, index->mask, hash, item);
    ++index->count;
    return true;
}

void JqtHashIndexErase(JqtHashIndex* index, uint64_t hash, void* item) {
    if (index->slots == nullptr) return;
    uint32_t mask = index->mask;
    uint32_t i = JqtHashHome(hash, mask);
    while (index->slots[i].item != item) {
        if (index->slots[i].item == nullptr) return;
        i = (i + 1) & mask;
    }
    // Backward shift: move later members of the run into the hole when the
    // hole lies on their way from their home slot, so no search stops early.
    uint32_t hole = i;
    for (uint32_t j = (i + 1) & mask; index->slots[j].item != nullptr; j = (j + 1) & mask) {
        uint32_t home = JqtHashHome(index->slots[j].hash, mask);
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            index->slots[hole] = index->slots[j];
            hole = j;
        }
    }
    index->slots[hole] = {0, nullptr};
    --index->count;
}

void JqtHashIndexFree(JqtHashIndex* index) {
    YelMemoryFree(index->slots);
    *index = {};
}

}  // namespace fyrccl
