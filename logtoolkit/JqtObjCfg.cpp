#include "JqtObjCfg.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CxStr.h"
#include "JqtObj.h"
#include "JqtTypedProps.h"

namespace fyrccl {

// A node's children by name, each with its place in the children list: the
// children below a new node's name are one range of it, found without
// walking all the children. The names are the children list's own copies.
struct JqtCfgChildIndex {
    std::map<std::string_view, uint64_t> byName;
    uint64_t next = 0;  // place of the next child appended
};

namespace {

JqtStringToObjCfgMap* g_nodes = nullptr;
JqtStringGroup* g_allNames = nullptr;
bool g_initialised = false;

constexpr const char* kTop = "/";

// The node of that name without creating it; one reference or null.
JqtObjCfg* Lookup(const char* name) { return JqtStringToObjCfgMap::Get(g_nodes, name); }

// Nearest ancestor name of name that is a node, or null; owned. The hash of
// every prefix comes from one pass over the name, so a name with many dots
// costs its length, not its length times its dots.
char* NearestNodeAncestor(const char* name) {
    if (name == nullptr) return nullptr;
    std::vector<std::pair<size_t, uint64_t>> cuts;  // length of the prefix before a dot, its hash
    uint64_t h = JqtHashSeed();
    try {
        for (size_t i = 0; name[i] != '\0'; ++i) {
            if (name[i] == '.') cuts.emplace_back(i, h);
            h = JqtHashMore(h, name + i, 1);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        if (JqtStringToObjCfgMap::FindHashed(g_nodes, name, it->first, it->second) == nullptr) continue;
        auto* copy = static_cast<char*>(CxMemAlloc(it->first + 1));
        if (copy == nullptr) return nullptr;
        std::memcpy(copy, name, it->first);
        copy[it->first] = '\0';
        return copy;
    }
    return nullptr;
}

void DropChildIndex(JqtObjCfg* node) {
    delete node->childIndex;
    node->childIndex = nullptr;
}

// Appends a child name to the node's children and to its index. A node
// whose index could not be kept searches its list from then on.
bool AddChildName(JqtObjCfg* node, const char* name) {
    if (node->children == nullptr) node->children = JqtStringGroup::Create();
    if (node->children == nullptr) return false;
    if (node->childIndex == nullptr && node->children->size == 0)
        node->childIndex = new (std::nothrow) JqtCfgChildIndex;
    if (!JqtStringGroup::Add(node->children, const_cast<char*>(name))) return false;
    if (node->childIndex != nullptr) {
        try {
            node->childIndex->byName.emplace(node->children->last->item, node->childIndex->next++);
        } catch (const std::bad_alloc&) {
            DropChildIndex(node);
        }
    }
    return true;
}

void RemoveChildName(JqtObjCfg* node, const char* name) {
    if (node->childIndex != nullptr) node->childIndex->byName.erase(name);
    JqtStringGroup::Remove(node->children, const_cast<char*>(name));
}

// Names of the parent's children that lie below name, in list order.
bool ChildrenBelow(JqtObjCfg* parent, const char* name, std::vector<std::string>* out) {
    JqtCfgChildIndex* index = parent->childIndex;
    if (index == nullptr) return false;
    try {
        std::string prefix = std::string(name) + ".";
        std::vector<std::pair<uint64_t, std::string_view>> found;
        for (auto it = index->byName.lower_bound(prefix);
             it != index->byName.end() && it->first.substr(0, prefix.size()) == prefix; ++it)
            found.emplace_back(it->second, it->first);
        std::sort(found.begin(), found.end());
        for (auto& f : found) out->emplace_back(f.second);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Children of the parent whose nearest ancestor is now the new node move to it.
void AdoptChildren(JqtObjCfg* parent, JqtObjCfg* node) {
    auto adopt = [&](const char* childName) {
        char* ancestor = NearestNodeAncestor(childName);
        bool moves = ancestor != nullptr && std::strcmp(ancestor, node->name) == 0;
        YelMemoryFree(ancestor);
        if (!moves) return;
        JqtObjCfg* child = Lookup(childName);
        RemoveChildName(parent, childName);
        if (child == nullptr) return;
        JqtAddObjCfgChild(node, child);
        JqtReleaseObjCfg(child);
    };
    std::vector<std::string> below;
    if (ChildrenBelow(parent, node->name, &below)) {
        for (const std::string& name : below) adopt(name.c_str());
        return;
    }
    // Without an index, every child is looked at.
    auto* n = JqtStringGroup::First(parent->children);
    while (n) {
        char* name = CxStrDup(n->item);
        n = n->next;
        if (name != nullptr) adopt(name);
        YelMemoryFree(name);
    }
}

void SetParentName(JqtObjCfg* node, const char* parentName) {
    if (CxStrCmp(node->parentName, parentName) == 0) return;
    char* copy = CxStrDup(parentName);
    if (parentName != nullptr && copy == nullptr) return;
    YelMemoryFree(node->parentName);
    node->parentName = copy;
}

bool HasParent(const char* parentName) { return parentName != nullptr && std::strcmp(parentName, kTop) != 0; }

// Nodes in the tree: the most links any walk up a parent chain can take.
uint32_t JqtTreeSize() { return g_nodes != nullptr ? g_nodes->size : 0; }

}  // namespace

void JqtCreateObjCfgTree() {
    if (g_initialised) return;
    g_nodes = JqtStringToObjCfgMap::Create();
    g_allNames = JqtStringGroup::Create();
    if (g_nodes == nullptr || g_allNames == nullptr) {
        JqtDestroyObjCfgTree();
        return;
    }
    g_initialised = true;
}

void JqtDestroyObjCfgTree() {
    JqtStringToObjCfgMap::Free(g_nodes);
    JqtStringGroup::Free(g_allNames);
    g_nodes = nullptr;
    g_allNames = nullptr;
    g_initialised = false;
}

JqtObjCfg* JqtCreateObjCfg(const char* name) {
    if (name == nullptr) return nullptr;
    auto* node = static_cast<JqtObjCfg*>(CxMemCalloc(1, sizeof(JqtObjCfg)));
    if (node == nullptr) return nullptr;
    node->name = CxStrDup(name);
    if (node->name == nullptr) {
        YelMemoryFree(node);
        return nullptr;
    }
    node->refCount = 1;
    return node;
}

JqtObjCfg* JqtAddRefObjCfg(JqtObjCfg* node) {
    if (node) ++node->refCount;
    return node;
}

void JqtReleaseObjCfg(JqtObjCfg* node) {
    if (node == nullptr || --node->refCount > 0) return;
    YelMemoryFree(node->name);
    YelMemoryFree(node->parentName);
    DropChildIndex(node);
    JqtStringGroup::Free(node->children);
    JqtStringToStringMap::Free(node->props);
    YelMemoryFree(node);
}

JqtObjCfg* JqtGetObjCfg(const char* name) {
    if (name == nullptr || std::strcmp(name, kTop) == 0) return nullptr;
    // Nodes live only in a tree an open made. A fetch before the open (or
    // after a failed one) must not plant a node there: the file read later
    // would find it without its parent, and its configuration would be lost.
    if (!g_initialised) return nullptr;
    if (JqtObjCfg* found = Lookup(name)) return found;
    JqtObjCfg* node = JqtCreateObjCfg(name);
    if (node == nullptr) return nullptr;
    JqtAddObjCfg(node);
    if (!JqtHasObjCfg(name)) {
        JqtReleaseObjCfg(node);
        return nullptr;
    }
    return node;
}

bool JqtHasObjCfg(const char* name) { return JqtStringToObjCfgMap::Contains(g_nodes, name); }

char* JqtGetObjCfgParentName(JqtObjCfg* node) {
    if (node == nullptr) return nullptr;
    if (node->parentName != nullptr) return CxStrDup(node->parentName);
    char* ancestor = NearestNodeAncestor(node->name);
    if (ancestor == nullptr) return CxStrDup(kTop);
    SetParentName(node, ancestor);
    return ancestor;
}

void JqtAddObjCfg(JqtObjCfg* node) {
    if (node == nullptr || !g_initialised || JqtHasObjCfg(node->name)) return;
    if (!JqtStringToObjCfgMap::Put(g_nodes, node->name, node)) return;
    char* parentName = JqtGetObjCfgParentName(node);
    if (HasParent(parentName)) {
        if (JqtObjCfg* parent = Lookup(parentName)) {
            SetParentName(node, parent->name);
            AdoptChildren(parent, node);
            JqtAddObjCfgChild(parent, node);
            JqtReleaseObjCfg(parent);
        }
    }
    YelMemoryFree(parentName);
    JqtStringGroup::Add(g_allNames, node->name);
}

void JqtRemoveObjCfg(JqtObjCfg* node) {
    if (node == nullptr || !JqtHasObjCfg(node->name)) return;
    JqtAddRefObjCfg(node);
    JqtStringToObjCfgMap::Remove(g_nodes, node->name);
    JqtObjCfg* parent = HasParent(node->parentName) ? Lookup(node->parentName) : nullptr;
    if (parent) JqtRemoveObjCfgChild(parent, node);
    DropChildIndex(node);  // every child leaves; the next one starts a new index
    auto* n = JqtStringGroup::First(node->children);
    while (n) {
        JqtObjCfg* child = Lookup(n->item);
        n = JqtStringGroup::RemoveAndNext(n);
        if (child == nullptr) continue;
        if (parent) {
            JqtAddObjCfgChild(parent, child);
        } else {
            YelMemoryFree(child->parentName);
            child->parentName = nullptr;
        }
        JqtReleaseObjCfg(child);
    }
    JqtReleaseObjCfg(parent);
    JqtStringGroup::Remove(g_allNames, node->name);
    JqtReleaseObjCfg(node);
}

void JqtReAddObjCfg(JqtObjCfg* node) {
    if (node == nullptr || !JqtHasObjCfg(node->name)) return;
    JqtAddRefObjCfg(node);
    JqtRemoveObjCfg(node);
    YelMemoryFree(node->parentName);
    node->parentName = nullptr;
    JqtAddObjCfg(node);
    JqtReleaseObjCfg(node);
}

JqtStringGroup::Node* JqtGetObjCfgNames() { return JqtStringGroup::First(g_allNames); }

char* JqtGetObjCfgName(JqtObjCfg* node) { return node ? CxStrDup(node->name) : nullptr; }

uint8_t JqtGetObjCfgFromFile(JqtObjCfg* node) { return node ? node->fromFile : 0; }

void JqtSetObjCfgFromFile(JqtObjCfg* node, uint8_t fromFile) {
    if (node) node->fromFile = fromFile;
}

JqtObjCfg* JqtGetObjCfgParent(JqtObjCfg* node) {
    char* parentName = JqtGetObjCfgParentName(node);
    JqtObjCfg* parent = HasParent(parentName) ? JqtGetObjCfg(parentName) : nullptr;
    YelMemoryFree(parentName);
    return parent;
}

void JqtSetObjCfgParent(JqtObjCfg* node, JqtObjCfg* parent) {
    if (node == nullptr || parent == nullptr) return;
    SetParentName(node, parent->name);
}

void JqtAddObjCfgChild(JqtObjCfg* node, JqtObjCfg* child) {
    if (node == nullptr || child == nullptr) return;
    AddChildName(node, child->name);
    JqtSetObjCfgParent(child, node);
}

void JqtRemoveObjCfgChild(JqtObjCfg* node, JqtObjCfg* child) {
    if (node == nullptr || child == nullptr) return;
    RemoveChildName(node, child->name);
}

JqtStringGroup::Node* JqtGetObjCfgChildren(JqtObjCfg* node) {
    return node ? JqtStringGroup::First(node->children) : nullptr;
}

char* JqtGetObjCfgProp(JqtObjCfg* node, const char* name, bool* found) {
    if (found) *found = false;
    if (node == nullptr || name == nullptr) return nullptr;
    // Up the stored parent names, one node at a time: a file can nest names
    // thousands deep, which a recursion would take out of the caller's stack.
    JqtObjCfg* held = nullptr;  // the ancestor being looked at, one reference
    char* value = nullptr;
    for (uint32_t steps = 0; node != nullptr; ++steps) {
        if (JqtStringToStringMap::Contains(node->props, name)) {
            if (found) *found = true;
            value = JqtStringToStringMap::Get(node->props, name);
            break;
        }
        // A chain has no more links than the tree has nodes.
        if (!HasParent(node->parentName) || steps > JqtTreeSize()) break;
        JqtObjCfg* parent = Lookup(node->parentName);
        JqtReleaseObjCfg(held);
        held = node = parent;
    }
    JqtReleaseObjCfg(held);
    return value;
}

#define JQT_CFG_GETTER(Fn, Type, Parse)                                 \
    Type Fn(JqtObjCfg* node, const char* name, bool* found) {           \
        char* text = JqtGetObjCfgProp(node, name, nullptr);             \
        Type v = Parse(text, found);                                    \
        YelMemoryFree(text);                                            \
        return v;                                                       \
    }
JQT_CFG_GETTER(JqtGetObjCfgPropBool, bool, JqtTextToBool)
JQT_CFG_GETTER(JqtGetObjCfgPropInt, int32_t, JqtTextToInt)
JQT_CFG_GETTER(JqtGetObjCfgPropInt64, int64_t, JqtTextToInt64)
JQT_CFG_GETTER(JqtGetObjCfgPropFloat, float, JqtTextToFloat)
JQT_CFG_GETTER(JqtGetObjCfgPropDouble, double, JqtTextToDouble)
#undef JQT_CFG_GETTER

bool JqtSetObjCfgProp(JqtObjCfg* node, const char* name, const char* value) {
    return node != nullptr && JqtPropsSet(&node->props, name, value);
}

bool JqtSetObjCfgPropBool(JqtObjCfg* node, const char* name, bool value) {
    return node != nullptr && JqtPropsSetBool(&node->props, name, value);
}

bool JqtSetObjCfgPropInt(JqtObjCfg* node, const char* name, int32_t value) {
    return node != nullptr && JqtPropsSetInt(&node->props, name, value);
}

bool JqtSetObjCfgPropInt64(JqtObjCfg* node, const char* name, int64_t value) {
    return node != nullptr && JqtPropsSetInt64(&node->props, name, value);
}

bool JqtSetObjCfgPropFloat(JqtObjCfg* node, const char* name, float value) {
    return node != nullptr && JqtPropsSetFloat(&node->props, name, value);
}

bool JqtSetObjCfgPropDouble(JqtObjCfg* node, const char* name, double value) {
    return node != nullptr && JqtPropsSetDouble(&node->props, name, value);
}

JqtStringToStringMap::Entry* JqtGetObjCfgProps(JqtObjCfg* node) {
    return node ? JqtStringToStringMap::First(node->props) : nullptr;
}

bool JqtSetObjCfgPropByName(const char* nodeName, const char* propertyName, const char* value) {
    if (nodeName == nullptr || *nodeName == '\0' || propertyName == nullptr || *propertyName == '\0' ||
        value == nullptr)
        return false;
    bool existed = JqtHasObjCfg(nodeName);
    JqtObjCfg* node = JqtGetObjCfg(nodeName);
    if (node == nullptr) return false;
    bool ok = JqtSetObjCfgProp(node, propertyName, value);
    if (!existed) node->fromFile = 1;
    JqtReleaseObjCfg(node);
    return ok;
}

bool JqtApplyObjCfg(JqtObj* object, const char* name) {
    JqtObjCfg* node = JqtGetObjCfg(name);
    if (node == nullptr) return false;
    // The node and its ancestors, nearest first, each with one reference;
    // gathered in a loop rather than by recursion, since names can nest
    // thousands deep.
    std::vector<JqtObjCfg*> chain;
    JqtObjCfg* next = node;
    try {
        while (next != nullptr) {
            chain.push_back(next);
            next = nullptr;
            // A chain has no more links than the tree has nodes.
            if (chain.size() > JqtTreeSize()) break;
            char* parentName = JqtGetObjCfgParentName(chain.back());
            next = HasParent(parentName) ? JqtGetObjCfg(parentName) : nullptr;
            YelMemoryFree(parentName);
        }
    } catch (const std::bad_alloc&) {
        // The node that found no room goes; those gathered so far still apply.
        JqtReleaseObjCfg(next);
    }
    // Topmost first, so that a nearer node overrides what an ancestor set.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Work on a copy: a configure operation may create further objects
        // and with them further nodes.
        JqtStringToStringMap* props = JqtStringToStringMap::Copy((*it)->props);
        for (auto* e = JqtStringToStringMap::First(props); e; e = e->next) JqtSetObjProp(object, e->key, e->value);
        JqtStringToStringMap::Free(props);
    }
    for (JqtObjCfg* n : chain) JqtReleaseObjCfg(n);
    return true;
}

}  // namespace fyrccl
