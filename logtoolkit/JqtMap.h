// Map template: text keys (owned copies, compared exactly) to values, in
// insertion order. Small maps are searched along the chain, larger ones
// through a hash index (JqtHashIndex.h). Traits as for JqtGroup.
#pragma once

#include <cstdint>
#include <cstring>

#include "CxError.h"
#include "CxStr.h"
#include "JqtHashIndex.h"

namespace fyrccl {

template <class Traits>
struct JqtMap {
    using Item = typename Traits::Item;
    struct Entry {
        Entry* next;
        Entry* prev;
        char* key;
        Item value;
        JqtMap* owner;
        uint64_t hash;  // of key
    };
    Entry* first;
    Entry* last;
    uint32_t size;       // entries in the chain
    JqtHashIndex index;  // over the entries once the map is large

    static JqtMap* Create() { return static_cast<JqtMap*>(CxMemCalloc(1, sizeof(JqtMap))); }

    // New map with the same keys and values in the same order; null when
    // memory is short.
    static JqtMap* Copy(JqtMap* m) {
        if (m == nullptr) return nullptr;
        JqtMap* c = Create();
        if (c == nullptr) return nullptr;
        for (Entry* e = m->first; e; e = e->next) {
            if (!Put(c, e->key, e->value)) {
                Free(c);
                return nullptr;
            }
        }
        return c;
    }

    static void Free(JqtMap* m) {
        if (m == nullptr) return;
        while (m->first != nullptr) Unlink(m->first);
        JqtHashIndexFree(&m->index);
        YelMemoryFree(m);
    }

    // An existing key keeps its entry (and place) and gets the new value;
    // a new key is appended.
    static bool Put(JqtMap* m, const char* key, Item value) {
        if (m == nullptr || key == nullptr) return false;
        bool ok = true;
        Item stored = Traits::Insert(value, &ok);
        if (!ok) return false;
        uint64_t hash = JqtHashText(key);
        if (Entry* e = FindHashed(m, key, std::strlen(key), hash)) {
            Item old = e->value;
            e->value = stored;
            Traits::Release(old);
            return true;
        }
        auto* e = static_cast<Entry*>(CxMemCalloc(1, sizeof(Entry)));
        char* k = CxStrDup(key);
        if (e == nullptr || k == nullptr) {
            YelMemoryFree(e);
            YelMemoryFree(k);
            Traits::Release(stored);
            return false;
        }
        e->key = k;
        e->value = stored;
        e->owner = m;
        e->hash = hash;
        e->prev = m->last;
        if (m->last) m->last->next = e;
        else m->first = e;
        m->last = e;
        ++m->size;
        if (m->index.slots != nullptr) JqtHashIndexInsert(&m->index, hash, e);
        else if (m->size >= kJqtHashIndexFrom) BuildIndex(m);
        return true;
    }

    static Item Get(JqtMap* m, const char* key) {
        Entry* e = Find(m, key);
        return e ? Traits::Get(e->value) : nullptr;
    }

    static void Remove(JqtMap* m, const char* key) {
        if (Entry* e = Find(m, key)) Unlink(e);
    }

    static bool Contains(JqtMap* m, const char* key) { return Find(m, key) != nullptr; }
    static Entry* First(JqtMap* m) { return m ? m->first : nullptr; }
    static bool Valid(const Entry* e) { return e != nullptr; }
    static Entry* Next(const Entry* e) { return e ? e->next : nullptr; }
    // Owned copy of the key.
    static char* Key(const Entry* e) { return e ? CxStrDup(e->key) : nullptr; }
    static Item Value(const Entry* e) { return e ? Traits::Get(e->value) : nullptr; }

    static Entry* Find(JqtMap* m, const char* key) {
        if (m == nullptr || key == nullptr) return nullptr;
        if (m->index.slots == nullptr) {
            for (Entry* e = m->first; e; e = e->next)
                if (std::strcmp(e->key, key) == 0) return e;
            return nullptr;
        }
        size_t n = std::strlen(key);
        return FindHashed(m, key, n, JqtHashBytes(key, n));
    }

    // The entry whose key is the n bytes at key (no terminator needed);
    // hash is JqtHashBytes of those bytes.
    static Entry* FindHashed(JqtMap* m, const char* key, size_t n, uint64_t hash) {
        if (m == nullptr || key == nullptr) return nullptr;
        auto same = [&](const Entry* e) { return std::strncmp(e->key, key, n) == 0 && e->key[n] == '\0'; };
        if (m->index.slots != nullptr)
            return static_cast<Entry*>(
                JqtHashIndexFind(&m->index, hash, [&](void* e) { return same(static_cast<Entry*>(e)); }));
        for (Entry* e = m->first; e; e = e->next)
            if (e->hash == hash && same(e)) return e;
        return nullptr;
    }

    // Removes one entry (plain form only).
    static void RemoveEntry(Entry* e) {
        if (e) Unlink(e);
    }

  private:
    // A map without memory for its index is searched along the chain; the
    // index is tried again as it grows.
    static void BuildIndex(JqtMap* m) {
        for (Entry* e = m->first; e; e = e->next)
            if (!JqtHashIndexInsert(&m->index, e->hash, e)) return;
    }

    static void Unlink(Entry* e) {
        JqtMap* m = e->owner;
        if (m->index.slots != nullptr) JqtHashIndexErase(&m->index, e->hash, e);
        --m->size;
        if (e->prev) e->prev->next = e->next;
        else m->first = e->next;
        if (e->next) e->next->prev = e->prev;
        else m->last = e->prev;
        Item value = e->value;
        YelMemoryFree(e->key);
        YelMemoryFree(e);
        Traits::Release(value);
    }
};

}  // namespace fyrccl
