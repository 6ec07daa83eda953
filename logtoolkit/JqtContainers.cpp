#include "JqtContainers.h"

#include "CxStr.h"
#include "JqtObj.h"
#include "JqtObjCfg.h"
#include "JqtParm.h"

namespace fyrccl {

char* JqtTextTraits::Insert(char* item, bool* ok) {
    if (item == nullptr) return nullptr;
    char* c = CxStrDup(item);
    if (c == nullptr) *ok = false;
    return c;
}

void JqtTextTraits::Release(char* item) { YelMemoryFree(item); }

char* JqtTextTraits::Get(char* item) { return CxStrDup(item); }

bool JqtTextTraits::Equal(char* a, char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return CxStrCmp(a, b) == 0;
}

JqtObj* JqtObjRefTraits::Insert(JqtObj* item, bool*) { return JqtAddRefObject(item); }

void JqtObjRefTraits::Release(JqtObj* item) { JqtReleaseObject(item); }

JqtObj* JqtObjRefTraits::Get(JqtObj* item) { return JqtAddRefObject(item); }

JqtObjCfg* JqtCfgRefTraits::Insert(JqtObjCfg* item, bool*) { return JqtAddRefObjCfg(item); }

void JqtCfgRefTraits::Release(JqtObjCfg* item) { JqtReleaseObjCfg(item); }

JqtObjCfg* JqtCfgRefTraits::Get(JqtObjCfg* item) { return JqtAddRefObjCfg(item); }

JqtParm* JqtParmTraits::Insert(JqtParm* item, bool* ok) {
    JqtParm* c = JqtParmCopy(item);
    if (c == nullptr && item != nullptr) *ok = false;
    return c;
}

void JqtParmTraits::Release(JqtParm* item) { JqtParmFree(item); }

JqtParm* JqtParmTraits::Get(JqtParm* item) { return JqtParmCopy(item); }

bool JqtParmTraits::Equal(JqtParm* a, JqtParm* b) { return JqtParmEquals(a, b); }

}  // namespace fyrccl
