// List template: an ordered chain with duplicates and a count. Traits as for
// JqtGroup; items are copied in and copied out.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "CxError.h"
#include "JqtToolkit.h"

namespace fyrccl {

// Keeps items in a doubly linked chain in which each node points back to its list, so a node alone
// is enough to remove an item. Append is the way in and RemoveAndNext the way out; Copy and Free
// are built on these two, which keeps the ends, the links and the count in step. Traits decides
// how an item is taken in, handed out, compared and released. Sort takes the toolkit lock itself,
// while the other operations take none.
template <class Traits>
struct JqtList {
    using Item = typename Traits::Item;
    struct Node {
        Node* next;
        Node* prev;
        Item item;
        JqtList* owner;
    };
    Node* first;
    Node* last;
    int32_t count;

    static JqtList* Create() { return static_cast<JqtList*>(CxMemCalloc(1, sizeof(JqtList))); }

    // Every item goes through Traits::Insert again by way of Append. If one fails, the partial
    // copy is freed, so the result is a whole list or null.
    static JqtList* Copy(JqtList* l) {
        if (l == nullptr) return nullptr;
        JqtList* c = Create();
        if (c == nullptr) return nullptr;
        for (Node* n = l->first; n; n = n->next) {
            if (!Append(c, n->item)) {
                Free(c);
                return nullptr;
            }
        }
        return c;
    }

    static void Free(JqtList* l) {
        if (l == nullptr) return;
        while (l->first != nullptr) RemoveAndNext(l->first);
        YelMemoryFree(l);
    }

    static bool Append(JqtList* l, Item item) {
        if (l == nullptr || item == nullptr) return false;
        auto* n = static_cast<Node*>(CxMemCalloc(1, sizeof(Node)));
        if (n == nullptr) return false;
        bool ok = true;
        // The item is taken in before the node is linked, so a failure leaves chain and count as
        // they were.
        n->item = Traits::Insert(item, &ok);
        if (!ok) {
            YelMemoryFree(n);
            return false;
        }
        n->owner = l;
        n->prev = l->last;
        if (l->last) l->last->next = n;
        else l->first = n;
        l->last = n;
        ++l->count;
        return true;
    }

    // Reorders the items with qsort (the comparison gets pointers to two
    // items); the nodes stay where they are. Takes the toolkit lock.
    static void Sort(JqtList* l, int (*compare)(const void*, const void*)) {
        if (l == nullptr || compare == nullptr || !JqtLockToolkit()) return;
        if (l->count > 1) {
            auto* items = static_cast<Item*>(CxMemCalloc(static_cast<size_t>(l->count), sizeof(Item)));
            if (items != nullptr) {
                int32_t i = 0;
                // Items move without Insert or Release because the same set goes back into the
                // nodes. Without memory for the array the order stays unchanged.
                for (Node* n = l->first; n; n = n->next) items[i++] = n->item;
                std::qsort(items, static_cast<size_t>(i), sizeof(Item), compare);
                i = 0;
                for (Node* n = l->first; n; n = n->next) n->item = items[i++];
                YelMemoryFree(items);
            }
        }
        JqtUnlockToolkit();
    }

    static Node* First(JqtList* l) { return l ? l->first : nullptr; }
    static bool Valid(const Node* n) { return n != nullptr; }
    static Node* Next(const Node* n) { return n ? n->next : nullptr; }
    static Item ItemOf(const Node* n) { return n ? Traits::Get(n->item) : nullptr; }

    static Node* RemoveAndNext(Node* n) {
        if (n == nullptr) return nullptr;
        JqtList* l = n->owner;
        Node* next = n->next;
        if (n->prev) n->prev->next = n->next;
        else l->first = n->next;
        if (n->next) n->next->prev = n->prev;
        else l->last = n->prev;
        --l->count;
        // The item is released last, when the list no longer refers to it and its links and count
        // are consistent again.
        Item item = n->item;
        YelMemoryFree(n);
        Traits::Release(item);
        return next;
    }

    // With duplicates this finds the one nearest the front.
    static Node* Find(JqtList* l, Item item) {
        if (l == nullptr || item == nullptr) return nullptr;
        for (Node* n = l->first; n; n = n->next)
            if (Traits::Equal(n->item, item)) return n;
        return nullptr;
    }

    // The stored item (not a copy) at index; null outside the list.
    static Item ItemAt(JqtList* l, int32_t index) {
        if (l == nullptr || index < 0) return nullptr;
        Node* n = l->first;
        // With three items, index 2 stops at the last node, and index 3 steps past it to null.
        for (int32_t i = 0; n && i < index; ++i) n = n->next;
        return n ? n->item : nullptr;
    }
};

}  // namespace fyrccl
