// Group template: an insertion-ordered chain of items without duplicates.
// The traits say how an item is copied in, released, handed out, compared
// and hashed (equal items hash alike):
//   Item, static Item Insert(Item, bool* ok), static void Release(Item),
//   static Item Get(Item), static bool Equal(Item, Item), static uint64_t Hash(Item).
// Small groups are searched along the chain, larger ones through a hash
// index (JqtHashIndex.h).
// A null group or item gives the neutral result. Plain forms: the caller
// holds the toolkit lock when items are toolkit objects.
#pragma once

#include <cstdint>

#include "CxError.h"
#include "JqtHashIndex.h"

namespace fyrccl {

template <class Traits>
struct JqtGroup {
    using Item = typename Traits::Item;
    struct Node {
        Node* next;
        Node* prev;
        Item item;
        JqtGroup* owner;
        uint64_t hash;  // of item
    };
    Node* first;
    Node* last;
    uint32_t size;       // items in the chain
    JqtHashIndex index;  // over the nodes once the group is large

    static JqtGroup* Create() { return static_cast<JqtGroup*>(CxMemCalloc(1, sizeof(JqtGroup))); }

    static void Free(JqtGroup* g) {
        if (g == nullptr) return;
        while (g->first != nullptr) Unlink(g->first);
        JqtHashIndexFree(&g->index);
        YelMemoryFree(g);
    }

    // Appends the item unless it is null or already present.
    static bool Add(JqtGroup* g, Item item) {
        if (g == nullptr || item == nullptr || Find(g, item) != nullptr) return false;
        auto* n = static_cast<Node*>(CxMemCalloc(1, sizeof(Node)));
        if (n == nullptr) return false;
        bool ok = true;
        n->item = Traits::Insert(item, &ok);
        if (!ok) {
            YelMemoryFree(n);
            return false;
        }
        n->owner = g;
        n->hash = Traits::Hash(n->item);
        n->prev = g->last;
        if (g->last) g->last->next = n;
        else g->first = n;
        g->last = n;
        ++g->size;
        if (g->index.slots != nullptr) JqtHashIndexInsert(&g->index, n->hash, n);
        else if (g->size >= kJqtHashIndexFrom) BuildIndex(g);
        return true;
    }

    static bool Remove(JqtGroup* g, Item item) {
        Node* n = Find(g, item);
        if (n == nullptr) return false;
        Unlink(n);
        return true;
    }

    static Node* First(JqtGroup* g) { return g ? g->first : nullptr; }
    static bool Valid(const Node* n) { return n != nullptr; }
    static Node* Next(const Node* n) { return n ? n->next : nullptr; }
    // The item by the get rule (a copy or an added reference).
    static Item ItemOf(const Node* n) { return n ? Traits::Get(n->item) : nullptr; }

    static Node* RemoveAndNext(Node* n) {
        if (n == nullptr) return nullptr;
        Node* next = n->next;
        Unlink(n);
        return next;
    }

    static Node* Find(JqtGroup* g, Item item) {
        if (g == nullptr || item == nullptr) return nullptr;
        if (g->index.slots != nullptr)
            return static_cast<Node*>(JqtHashIndexFind(&g->index, Traits::Hash(item), [&](void* n) {
                return Traits::Equal(static_cast<Node*>(n)->item, item);
            }));
        for (Node* n = g->first; n; n = n->next)
            if (Traits::Equal(n->item, item)) return n;
        return nullptr;
    }

  private:
    static void BuildIndex(JqtGroup* g) {
        for (Node* n = g->first; n; n = n->next)
            if (!JqtHashIndexInsert(&g->index, n->hash, n)) return;
    }

    // Detaches the node before releasing its item, so a release that reaches
    // back into this group sees it consistent.
    static void Unlink(Node* n) {
        JqtGroup* g = n->owner;
        if (g->index.slots != nullptr) JqtHashIndexErase(&g->index, n->hash, n);
        --g->size;
        if (n->prev) n->prev->next = n->next;
        else g->first = n->next;
        if (n->next) n->next->prev = n->prev;
        else g->last = n->prev;
        Item item = n->item;
        YelMemoryFree(n);
        Traits::Release(item);
    }
};

}  // namespace fyrccl
