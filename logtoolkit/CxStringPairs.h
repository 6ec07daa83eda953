// Table of unique text keys to text values kept in an array. Removal moves
// the last pair into the gap, so order is not kept.
#pragma once

#include <cstdint>

#include "CxError.h"

namespace fyrccl {

struct CxStringPair {
    char* key;    // owned
    char* value;  // owned
};

struct CxStringPairs {
    int32_t count;
    int32_t capacity;  // in pairs
    CxStringPair* pairs;
};

struct CxStringPairsIter {
    CxStringPairs* table;  // null past the end
    int32_t index;
};

bool CxStringPairsReserve(CxStringPairs* table, int32_t n);
int32_t CxStringPairsFind(const CxStringPairs* table, const char* key);
// The stored value (owned by the table) or null; *found when given.
const char* CxStringPairsGet(const CxStringPairs* table, const char* key, bool* found);
// An owned copy of the value, or null.
char* CxStringPairsGetCopy(const CxStringPairs* table, const char* key, bool* found);
// Replaces the value of an existing key, or appends a new pair (copies).
bool CxStringPairsSet(CxStringPairs* table, const char* key, const char* value);
bool CxStringPairsRemove(CxStringPairs* table, const char* key);
bool CxStringPairsContains(const CxStringPairs* table, const char* key);
void CxStringPairsFreeAll(CxStringPairs* table);

CxStringPairsIter CxStringPairsBegin(CxStringPairs* table);
// True when index + 1 is a valid index.
bool CxStringPairsIterNextValid(CxStringPairsIter it);
const char* CxStringPairsIterKey(CxStringPairsIter it);
const char* CxStringPairsIterValue(CxStringPairsIter it);
char* CxStringPairsIterKeyCopy(CxStringPairsIter it);
char* CxStringPairsIterValueCopy(CxStringPairsIter it);
// index + 1; past the end the iterator becomes {null, 0}.
CxStringPairsIter CxStringPairsIterAdvance(CxStringPairsIter it);

// Reads a properties file into the table instead of the configuration
// tree; false without a table.
bool CxStringPairsReadProps(const char* fileName, CxStringPairs* table, CxError* error);

}  // namespace fyrccl
