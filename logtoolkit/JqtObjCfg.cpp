#include "JqtObjCfg.h"

#include <cstring>

#include "CxStr.h"
#include "JqtObj.h"
#include "JqtTypedProps.h"

namespace fyrccl {

namespace {

JqtStringToObjCfgMap* g_nodes = nullptr;
JqtStringGroup* g_allNames = nullptr;
bool g_initialised = false;

constexpr const char* kTop = "/";

// The node of that name without creating it; one reference or null.
JqtObjCfg* Lookup(const char* name) { return JqtStringToObjCfgMap::Get(g_nodes, name); }

// Nearest ancestor name of name that is a node, or null; owned.
char* NearestNodeAncestor(const char* name) {
    char* copy = CxStrDup(name);
    if (copy == nullptr) return nullptr;
    while (char* dot = std::strrchr(copy, '.')) {
        *dot = '\0';
        if (JqtStringToObjCfgMap::Contains(g_nodes, copy)) return copy;
    }
    YelMemoryFree(copy);
    return nullptr;
}

void SetParentName(JqtObjCfg* node, const char* parentName) {
    if (CxStrCmp(node->parentName, parentName) == 0) return;
    char* copy = CxStrDup(parentName);
    if (parentName != nullptr && copy == nullptr) return;
    YelMemoryFree(node->parentName);
    node->parentName = copy;
}

bool HasParent(const char* parentName) { return parentName != nullptr && std::strcmp(parentName, kTop) != 0; }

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
    JqtStringGroup::Free(node->children);
    JqtStringToStringMap::Free(node->props);
    YelMemoryFree(node);
}

JqtObjCfg* JqtGetObjCfg(const char* name) {
    if (name == nullptr || std::strcmp(name, kTop) == 0) return nullptr;
    JqtCreateObjCfgTree();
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
            // Children of the parent that sit below the new node move to it.
            auto* n = JqtStringGroup::First(parent->children);
            while (n) {
                char* ancestor = NearestNodeAncestor(n->item);
                if (ancestor != nullptr && std::strcmp(ancestor, node->name) == 0) {
                    JqtObjCfg* child = Lookup(n->item);
                    n = JqtStringGroup::RemoveAndNext(n);
                    if (child) {
                        JqtAddObjCfgChild(node, child);
                        JqtReleaseObjCfg(child);
                    }
                } else {
                    n = n->next;
                }
                YelMemoryFree(ancestor);
            }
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
    if (node->children == nullptr) node->children = JqtStringGroup::Create();
    JqtStringGroup::Add(node->children, child->name);
    JqtSetObjCfgParent(child, node);
}

void JqtRemoveObjCfgChild(JqtObjCfg* node, JqtObjCfg* child) {
    if (node == nullptr || child == nullptr) return;
    JqtStringGroup::Remove(node->children, child->name);
}

JqtStringGroup::Node* JqtGetObjCfgChildren(JqtObjCfg* node) {
    return node ? JqtStringGroup::First(node->children) : nullptr;
}

char* JqtGetObjCfgProp(JqtObjCfg* node, const char* name, bool* found) {
    if (found) *found = false;
    if (node == nullptr || name == nullptr) return nullptr;
    if (JqtStringToStringMap::Contains(node->props, name)) {
        if (found) *found = true;
        return JqtStringToStringMap::Get(node->props, name);
    }
    if (!HasParent(node->parentName)) return nullptr;
    JqtObjCfg* parent = Lookup(node->parentName);
    char* value = JqtGetObjCfgProp(parent, name, found);
    JqtReleaseObjCfg(parent);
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
    char* parentName = JqtGetObjCfgParentName(node);
    if (HasParent(parentName)) JqtApplyObjCfg(object, parentName);
    YelMemoryFree(parentName);
    // Work on a copy: a configure operation may create further objects and
    // with them further nodes.
    JqtStringToStringMap* props = JqtStringToStringMap::Copy(node->props);
    for (auto* e = JqtStringToStringMap::First(props); e; e = e->next) JqtSetObjProp(object, e->key, e->value);
    JqtStringToStringMap::Free(props);
    JqtReleaseObjCfg(node);
    return true;
}

}  // namespace fyrccl
