/*
 * Keeps copies of keys and values in an unsorted array. Lookups, changes and removals go through
 * CxStringPairsFind, a linear search, and CxStringPairsSet searches before it appends, which is
 * what keeps keys unique. Entries below count own their two texts, and CxStringPairsFreeAll
 * releases them with the array. Iterators hold the table and an index, so they survive a move of
 * the array but not a removal that reorders it.
 */
#include "CxStringPairs.h"

#include "CxStr.h"
#include "JqtReadProps.h"

namespace fyrccl {

// Asks for one pair more than needed: with 31 pairs and n = 1, need is 33, so a table of 32
// doubles to 64 while a slot is still free.
bool CxStringPairsReserve(CxStringPairs* table, int32_t n) {
    if (table == nullptr || n < 0) return false;
    if (table->pairs == nullptr) {
        auto* p = static_cast<CxStringPair*>(CxMemCalloc(32, sizeof(CxStringPair)));
        if (p == nullptr) return false;
        table->pairs = p;
        table->capacity = 32;
        table->count = 0;
    }
    int64_t need = static_cast<int64_t>(table->count) + n + 1;
    if (table->capacity >= need) return true;
    int64_t cap = table->capacity;
    while (cap <= need) cap *= 2;
    // Keeps the array's size in bytes within int32_t; a refused table stays as it was.
    if (cap > INT32_MAX / static_cast<int64_t>(sizeof(CxStringPair))) return false;
    auto* p = static_cast<CxStringPair*>(CxMemRealloc(table->pairs, static_cast<size_t>(cap) * sizeof(CxStringPair)));
    if (p == nullptr) return false;
    table->pairs = p;
    table->capacity = static_cast<int32_t>(cap);
    return true;
}

// Compares whole keys with case; -1 covers a missing table, a null key and an unknown key alike.
int32_t CxStringPairsFind(const CxStringPairs* table, const char* key) {
    if (table == nullptr || key == nullptr) return -1;
    for (int32_t i = 0; i < table->count; ++i)
        if (CxStrCmp(table->pairs[i].key, key) == 0) return i;
    return -1;
}

const char* CxStringPairsGet(const CxStringPairs* table, const char* key, bool* found) {
    int32_t i = CxStringPairsFind(table, key);
    if (found) *found = i >= 0;
    return i >= 0 ? table->pairs[i].value : nullptr;
}

// Null with *found true means the copy could not be allocated, since stored values are not null.
char* CxStringPairsGetCopy(const CxStringPairs* table, const char* key, bool* found) {
    return CxStrDup(CxStringPairsGet(table, key, found));
}

bool CxStringPairsSet(CxStringPairs* table, const char* key, const char* value) {
    if (table == nullptr || key == nullptr || value == nullptr) return false;
    // Copied before the old value is freed, so value may be the very text this table holds for the
    // key.
    char* v = CxStrDup(value);
    if (v == nullptr) return false;
    int32_t i = CxStringPairsFind(table, key);
    if (i >= 0) {
        YelMemoryFree(table->pairs[i].value);
        table->pairs[i].value = v;
        return true;
    }
    char* k = CxStrDup(key);
    // Both copies are still owned here, so a failure releases them and leaves the stored pairs
    // unchanged.
    if (k == nullptr || !CxStringPairsReserve(table, 1)) {
        YelMemoryFree(k);
        YelMemoryFree(v);
        return false;
    }
    table->pairs[table->count++] = CxStringPair{k, v};
    return true;
}

// Removing b from a, b, c, d leaves a, d, c. An iterator standing on b now shows d, and advancing
// it would skip that pair. Texts obtained earlier for the removed key are no longer valid.
bool CxStringPairsRemove(CxStringPairs* table, const char* key) {
    int32_t i = CxStringPairsFind(table, key);
    if (i < 0) return false;
    YelMemoryFree(table->pairs[i].key);
    YelMemoryFree(table->pairs[i].value);
    table->pairs[i] = table->pairs[table->count - 1];
    --table->count;
    return true;
}

bool CxStringPairsContains(const CxStringPairs* table, const char* key) { return CxStringPairsFind(table, key) >= 0; }

void CxStringPairsFreeAll(CxStringPairs* table) {
    if (table == nullptr) return;
    for (int32_t i = 0; i < table->count; ++i) {
        YelMemoryFree(table->pairs[i].key);
        YelMemoryFree(table->pairs[i].value);
    }
    // Goes last, because the loop reads the text pointers from this array. The zeroed table can be
    // filled again.
    YelMemoryFree(table->pairs);
    *table = CxStringPairs{};
}

// An empty table gives the same {null, 0} as the end of a walk, so one test of the table pointer
// ends the loop in both cases.
CxStringPairsIter CxStringPairsBegin(CxStringPairs* table) {
    if (table == nullptr || table->count == 0) return CxStringPairsIter{nullptr, 0};
    return CxStringPairsIter{table, 0};
}

// Checked at each access, because the table may have shrunk since the iterator was made; key and
// value are then null.
static bool InTable(CxStringPairsIter it) { return it.table && it.index >= 0 && it.index < it.table->count; }

// An index of -1 is accepted as standing before the first pair.
bool CxStringPairsIterNextValid(CxStringPairsIter it) { return it.table && it.index + 1 >= 0 && it.index + 1 < it.table->count; }

const char* CxStringPairsIterKey(CxStringPairsIter it) { return InTable(it) ? it.table->pairs[it.index].key : nullptr; }

const char* CxStringPairsIterValue(CxStringPairsIter it) {
    return InTable(it) ? it.table->pairs[it.index].value : nullptr;
}

char* CxStringPairsIterKeyCopy(CxStringPairsIter it) { return CxStrDup(CxStringPairsIterKey(it)); }

char* CxStringPairsIterValueCopy(CxStringPairsIter it) { return CxStrDup(CxStringPairsIterValue(it)); }

// With two pairs the index goes 0, 1, and then the iterator becomes {null, 0}; advancing that
// again changes nothing.
CxStringPairsIter CxStringPairsIterAdvance(CxStringPairsIter it) {
    if (it.table == nullptr || it.index + 1 >= it.table->count) return CxStringPairsIter{nullptr, 0};
    return CxStringPairsIter{it.table, it.index + 1};
}

bool CxStringPairsReadProps(const char* fileName, CxStringPairs* table, CxError* error) {
    // Returns before the file is read, and *error is left untouched.
    if (table == nullptr) return false;
    return JqtReadProps(fileName, table, error);
}

}  // namespace fyrccl
