// The toolkit's eight containers: the group, map and list templates with
// their item rules.
#pragma once

#include "JqtGroup.h"
#include "JqtList.h"
#include "JqtMap.h"

struct JqtObj;
struct JqtObjClass;
struct JqtObjCfg;
struct JqtParm;

namespace fyrccl {

// Owned text copies; get hands out a copy. A null value is stored as null.
struct JqtTextTraits {
    using Item = char*;
    static char* Insert(char* item, bool* ok);
    static void Release(char* item);
    static char* Get(char* item);
    static bool Equal(char* a, char* b);
    static uint64_t Hash(char* item) { return JqtHashText(item); }
};

// Objects: one reference per holder; get adds one for the caller.
struct JqtObjRefTraits {
    using Item = JqtObj*;
    static JqtObj* Insert(JqtObj* item, bool* ok);
    static void Release(JqtObj* item);
    static JqtObj* Get(JqtObj* item);
    static bool Equal(JqtObj* a, JqtObj* b) { return a == b; }
    static uint64_t Hash(JqtObj* item) { return JqtHashPointer(item); }
};

// Class records: stored as they are, never owned.
struct JqtClassTraits {
    using Item = JqtObjClass*;
    static JqtObjClass* Insert(JqtObjClass* item, bool*) { return item; }
    static void Release(JqtObjClass*) {}
    static JqtObjClass* Get(JqtObjClass* item) { return item; }
    static bool Equal(JqtObjClass* a, JqtObjClass* b) { return a == b; }
    static uint64_t Hash(JqtObjClass* item) { return JqtHashPointer(item); }
};

// Configuration nodes: one node reference per holder.
struct JqtCfgRefTraits {
    using Item = JqtObjCfg*;
    static JqtObjCfg* Insert(JqtObjCfg* item, bool* ok);
    static void Release(JqtObjCfg* item);
    static JqtObjCfg* Get(JqtObjCfg* item);
    static bool Equal(JqtObjCfg* a, JqtObjCfg* b) { return a == b; }
    static uint64_t Hash(JqtObjCfg* item) { return JqtHashPointer(item); }
};

// Message parameters: copied in, copied out, compared by value.
struct JqtParmTraits {
    using Item = JqtParm*;
    static JqtParm* Insert(JqtParm* item, bool* ok);
    static void Release(JqtParm* item);
    static JqtParm* Get(JqtParm* item);
    static bool Equal(JqtParm* a, JqtParm* b);
};

using JqtListenerGroup = JqtGroup<JqtObjRefTraits>;
using JqtStringGroup = JqtGroup<JqtTextTraits>;
using JqtStringToStringMap = JqtMap<JqtTextTraits>;
using JqtStringToObjClassMap = JqtMap<JqtClassTraits>;
using JqtStringToObjMap = JqtMap<JqtObjRefTraits>;
using JqtStringToObjCfgMap = JqtMap<JqtCfgRefTraits>;
using JqtParmList = JqtList<JqtParmTraits>;
using JqtStringList = JqtList<JqtTextTraits>;

}  // namespace fyrccl
