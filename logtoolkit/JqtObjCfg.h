// Configuration tree: one reference-counted node per dotted object name,
// holding the properties the properties file gave for that name. A node's
// parent is its nearest ancestor name that is a node; "/" is the top and is
// never a node. Properties are looked up with fall-back to the ancestors and
// applied to a new object from the top down, so a nearer node wins.
// Plain forms: the caller holds the toolkit lock.
#pragma once

#include <cstdint>

#include "JqtContainers.h"

namespace fyrccl {
struct JqtCfgChildIndex;
}

struct JqtObjCfg {
    int32_t refCount;                      // 1 at creation
    char* name;                            // owned dotted name
    char* parentName;                      // owned, null while no parent is known
    fyrccl::JqtStringGroup* children;      // names; made on the first child
    fyrccl::JqtStringToStringMap* props;   // made on the first property
    uint8_t fromFile;                      // the properties file created it
    fyrccl::JqtCfgChildIndex* childIndex;  // children sorted by name; null: search the list
};

namespace fyrccl {

void JqtCreateObjCfgTree();
void JqtDestroyObjCfgTree();
// The node with one reference for the caller, created and entered into the
// tree when missing; null for null or "/", and while there is no tree (the
// toolkit is not open).
JqtObjCfg* JqtGetObjCfg(const char* name);
bool JqtHasObjCfg(const char* name);
void JqtAddObjCfg(JqtObjCfg* node);
void JqtRemoveObjCfg(JqtObjCfg* node);
void JqtReAddObjCfg(JqtObjCfg* node);
// All node names in the order the nodes entered the tree.
JqtStringGroup::Node* JqtGetObjCfgNames();
// Owned copy of the parent name; "/" at the top.
char* JqtGetObjCfgParentName(JqtObjCfg* node);
// Stores one entry of the properties file; false for an empty node or
// property name, a null value or lack of memory.
bool JqtSetObjCfgPropByName(const char* nodeName, const char* propertyName, const char* value);
// Sets the configuration of name (ancestors first) on the object.
bool JqtApplyObjCfg(JqtObj* object, const char* name);

JqtObjCfg* JqtCreateObjCfg(const char* name);
JqtObjCfg* JqtAddRefObjCfg(JqtObjCfg* node);
void JqtReleaseObjCfg(JqtObjCfg* node);
char* JqtGetObjCfgName(JqtObjCfg* node);
uint8_t JqtGetObjCfgFromFile(JqtObjCfg* node);
void JqtSetObjCfgFromFile(JqtObjCfg* node, uint8_t fromFile);
// The parent node (one reference), or null at the top.
JqtObjCfg* JqtGetObjCfgParent(JqtObjCfg* node);
void JqtSetObjCfgParent(JqtObjCfg* node, JqtObjCfg* parent);
void JqtAddObjCfgChild(JqtObjCfg* node, JqtObjCfg* child);
void JqtRemoveObjCfgChild(JqtObjCfg* node, JqtObjCfg* child);
JqtStringGroup::Node* JqtGetObjCfgChildren(JqtObjCfg* node);

// Owned copy of the value, looked up in the node and then its ancestors.
char* JqtGetObjCfgProp(JqtObjCfg* node, const char* name, bool* found);
bool JqtGetObjCfgPropBool(JqtObjCfg* node, const char* name, bool* found);
int32_t JqtGetObjCfgPropInt(JqtObjCfg* node, const char* name, bool* found);
int64_t JqtGetObjCfgPropInt64(JqtObjCfg* node, const char* name, bool* found);
float JqtGetObjCfgPropFloat(JqtObjCfg* node, const char* name, bool* found);
double JqtGetObjCfgPropDouble(JqtObjCfg* node, const char* name, bool* found);
// Store in the node's own map; existing objects are not touched.
bool JqtSetObjCfgProp(JqtObjCfg* node, const char* name, const char* value);
bool JqtSetObjCfgPropBool(JqtObjCfg* node, const char* name, bool value);
bool JqtSetObjCfgPropInt(JqtObjCfg* node, const char* name, int32_t value);
bool JqtSetObjCfgPropInt64(JqtObjCfg* node, const char* name, int64_t value);
bool JqtSetObjCfgPropFloat(JqtObjCfg* node, const char* name, float value);
bool JqtSetObjCfgPropDouble(JqtObjCfg* node, const char* name, double value);
// The node's own properties in the order names were first set.
JqtStringToStringMap::Entry* JqtGetObjCfgProps(JqtObjCfg* node);

}  // namespace fyrccl
