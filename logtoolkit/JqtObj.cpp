#include "JqtObj.h"

#include <cerrno>
#include <new>
#include <vector>

#include "CxStr.h"
#include "JqtEvent.h"
#include "JqtI18Msg.h"
#include "JqtObjCfg.h"
#include "JqtStrings.h"
#include "JqtToolkit.h"
#include "JqtTypedProps.h"

namespace fyrccl {

namespace {

JqtStringToObjMap* g_objects = nullptr;

constexpr const char* kDefaultFormatterName = "ravlit.defaultFormatter";
constexpr const char* kBasicFormatterClass = "jqt_basicformatter";
constexpr int32_t kNewLoggerLevel = 3000;

bool HasListenerList(const JqtObj* o) {
    return o->cls->type == kJqtLogger || o->cls->type == kJqtFilter || o->cls->type == kJqtHandler;
}

void TearDown(JqtObj* o) {
    o->dying = true;
    if (o->inMap) {
        o->inMap = false;
        // Drops the map's reference; the dying flag keeps that from
        // re-entering here.
        JqtStringToObjMap::Remove(g_objects, o->name);
    }
    JqtObjClass* c = o->cls;
    if (c->type == kJqtHandler && c->close != nullptr) c->close(o);
    JqtStringToStringMap::Free(o->props);
    o->props = nullptr;
    JqtListenerGroup* listeners = o->listeners;
    o->listeners = nullptr;
    JqtListenerGroup::Free(listeners);
    YelMemoryFree(o->name);
    o->name = nullptr;
    if (c->destroy != nullptr && o->privateData != nullptr) c->destroy(o->privateData);
    o->privateData = nullptr;
    if (c->type == kJqtHandler) {
        JqtObj* f = o->formatter;
        o->formatter = nullptr;
        JqtReleaseObject(f);
    }
    YelMemoryFree(o->separator);
    YelMemoryFree(o->dateTimePattern);
    YelMemoryFree(o->localeName);
    YelMemoryFree(o);
}

// Marks of the current reachability walk: an object is visited when its
// mark equals the walk's number, so a walk needs no set of its own.
uint32_t g_walk = 0;

bool ReachesOrThrows(JqtObj* start, JqtObj* target) {
    if (++g_walk == 0) {
        // The numbers wrapped: old marks could be taken for new ones.
        for (auto* e = JqtStringToObjMap::First(g_objects); e; e = e->next) e->value->walkMark = 0;
        g_walk = 1;
    }
    std::vector<JqtObj*> pending{start};
    start->walkMark = g_walk;
    while (!pending.empty()) {
        JqtObj* o = pending.back();
        pending.pop_back();
        if (o == target) return true;
        for (auto* n = JqtListenerGroup::First(o->listeners); n; n = n->next) {
            if (n->item->walkMark == g_walk) continue;
            n->item->walkMark = g_walk;
            pending.push_back(n->item);
        }
    }
    return false;
}

// Whether target can be reached from start through listener lists. Each
// object is looked at once, without recursion. Without memory for the walk
// the answer is yes: a listener is refused rather than risk a cycle.
bool Reaches(JqtObj* start, JqtObj* target) {
    try {
        return ReachesOrThrows(start, target);
    } catch (const std::bad_alloc&) {
        return true;
    }
}

// One outermost fetch may create many objects through their listener names.
// Each object it creates is held until the fetch ends, so an object refused
// as a listener (it would close a cycle) is not torn down and built again by
// the next name that refers to it: every object is built once per fetch.
int g_creationDepth = 0;            // nested creations under way
bool g_tooDeep = false;             // a creation of this fetch was refused for depth
std::vector<JqtObj*> g_builtByFetch;  // one reference each, parents before their listeners
int g_dispatchDepth = 0;            // nested dispatches under way

// Ends the outermost fetch: drops the references it held, parents first, so
// that each listener is still held when its parent goes and tear-down never
// recurses down a long chain.
void EndFetch() {
    std::vector<JqtObj*> built;
    built.swap(g_builtByFetch);
    for (JqtObj* o : built) JqtReleaseObject(o);
}

// Class of a new object without a class name: "className" of its
// configuration node, looked up with fall-back to the node's ancestors.
JqtObjClass* ConfiguredClass(const char* name) {
    JqtObjCfg* node = JqtGetObjCfg(name);
    if (node == nullptr) return nullptr;
    char* className = JqtGetObjCfgProp(node, "className", nullptr);
    JqtReleaseObjCfg(node);
    JqtObjClass* c = JqtFindClass(className);
    YelMemoryFree(className);
    return c;
}

}  // namespace

namespace {

JqtObj* Create(const char* name, const char* className) {
    JqtObjClass* c = className ? JqtFindClass(className) : ConfiguredClass(name);
    if (c == nullptr) return nullptr;
    // Room to hold the new object until the fetch ends, made before the
    // object exists, so that it is either built whole or not at all.
    try {
        if (g_builtByFetch.size() == g_builtByFetch.capacity()) g_builtByFetch.reserve(2 * g_builtByFetch.size() + 16);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }

    auto* o = static_cast<JqtObj*>(CxMemCalloc(1, sizeof(JqtObj)));
    if (o == nullptr) return nullptr;
    o->cls = c;
    o->name = CxStrDup(name);
    if (o->name == nullptr) {
        YelMemoryFree(o);
        return nullptr;
    }
    o->enabled = 1;
    if (c->type == kJqtLogger) o->level = kNewLoggerLevel;
    if (g_objects == nullptr) g_objects = JqtStringToObjMap::Create();
    // Into the map before anything that may look the name up again.
    if (g_objects == nullptr || !JqtStringToObjMap::Put(g_objects, name, o)) {
        YelMemoryFree(o->name);
        YelMemoryFree(o);
        return nullptr;
    }
    o->inMap = true;
    // The caller's reference is taken before the configuration runs, so
    // configure operations that fetch and drop this object cannot tear it
    // down half-built.
    ++o->refCount;
    g_builtByFetch.push_back(JqtAddRefObject(o));
    if (c->type == kJqtHandler) o->formatter = JqtGetObject(kDefaultFormatterName, kBasicFormatterClass);
    if (c->create != nullptr) o->privateData = c->create();
    JqtApplyObjCfg(o, name);
    return o;
}

}  // namespace

JqtObj* JqtGetObjectChecked(const char* name, const char* className, CxError* error) {
    if (error) *error = CxErrorOk();
    if (name == nullptr) return nullptr;
    if (JqtObj* found = JqtStringToObjMap::Get(g_objects, name)) {
        if (className == nullptr || CxStrCmp(className, found->cls->name) == 0) return found;
        JqtReleaseObject(found);
        return nullptr;
    }
    if (g_creationDepth >= kJqtMaxListenerDepth) {
        g_tooDeep = true;
        return nullptr;
    }
    bool outermost = g_creationDepth == 0;
    JqtObj* o = nullptr;
    ++g_creationDepth;
    try {
        o = Create(name, className);
    } catch (const std::bad_alloc&) {
        // A class's own work ran out of memory: the fetch ends here, and the
        // next one starts from no creation under way, or every later fetch
        // would count this one's depth for ever.
        --g_creationDepth;
        if (outermost) {
            g_tooDeep = false;
            EndFetch();
        }
        throw;
    }
    --g_creationDepth;
    if (!outermost) return o;
    bool tooDeep = g_tooDeep;
    g_tooDeep = false;
    // A chain cut short is no configuration to work with: the whole fetch
    // fails rather than leave a truncated chain behind.
    if (tooDeep && o != nullptr) {
        JqtReleaseObject(o);
        o = nullptr;
    }
    EndFetch();
    if (tooDeep && error) *error = CxErrorRuntime(ELOOP);
    return o;
}

JqtObj* JqtGetObject(const char* name, const char* className) { return JqtGetObjectChecked(name, className, nullptr); }

// No export gives a reference back, so a caller that fetches its logger for
// every record keeps adding to the count. At its ceiling the count stays
// put: the object then lives until the process ends, which is what such a
// caller expects, instead of wrapping round to a count at which it would be
// torn down under its holders.
constexpr int32_t kPinnedRefCount = INT32_MAX;

JqtObj* JqtAddRefObject(JqtObj* object) {
    if (object != nullptr && object->refCount != kPinnedRefCount) ++object->refCount;
    return object;
}

void JqtReleaseObject(JqtObj* object) {
    if (object == nullptr || object->refCount == kPinnedRefCount) return;
    --object->refCount;
    if (object->dying) return;
    if ((object->inMap && object->refCount == 1) || (!object->inMap && object->refCount <= 0)) TearDown(object);
}

char* JqtGetObjName(JqtObj* object) { return object ? CxStrDup(object->name) : nullptr; }

UChar* JqtGetObjClassDescription(JqtObj* object) {
    if (object == nullptr || object->cls->description == nullptr) return nullptr;
    // No caller passes a description arguments: a placeholder its text
    // holds must not read any.
    return JqtI18MsgFormatWithoutArguments(object->cls->description);
}

uint8_t JqtIsObjEnabled(JqtObj* object) { return object ? object->enabled : 0; }

void JqtSetObjEnabled(JqtObj* object, uint8_t enabled) {
    if (object) object->enabled = enabled;
}

int32_t JqtGetObjType(JqtObj* object) { return object ? object->cls->type : 0; }

char* JqtGetObjProp(JqtObj* object, const char* name, bool* found) {
    if (object == nullptr) {
        if (found) *found = false;
        return nullptr;
    }
    return JqtPropsGet(object->props, name, found);
}

#define JQT_OBJ_GETTER(Fn, Type, Props)                                   \
    Type Fn(JqtObj* object, const char* name, bool* found) {              \
        if (object == nullptr) {                                          \
            if (found) *found = false;                                    \
            return Type{};                                                \
        }                                                                 \
        return Props(object->props, name, found);                         \
    }
JQT_OBJ_GETTER(JqtGetObjPropBool, bool, JqtPropsGetBool)
JQT_OBJ_GETTER(JqtGetObjPropInt, int32_t, JqtPropsGetInt)
JQT_OBJ_GETTER(JqtGetObjPropInt64, int64_t, JqtPropsGetInt64)
JQT_OBJ_GETTER(JqtGetObjPropFloat, float, JqtPropsGetFloat)
JQT_OBJ_GETTER(JqtGetObjPropDouble, double, JqtPropsGetDouble)
#undef JQT_OBJ_GETTER

static void Configured(JqtObj* object, const char* name) {
    if (object->cls->configure != nullptr) object->cls->configure(object, name);
}

void JqtSetObjProp(JqtObj* object, const char* name, const char* value) {
    if (object == nullptr || name == nullptr) return;
    JqtPropsSet(&object->props, name, value);
    Configured(object, name);
}

#define JQT_OBJ_SETTER(Fn, Type, Props)                    \
    void Fn(JqtObj* object, const char* name, Type value) { \
        if (object == nullptr || name == nullptr) return;  \
        Props(&object->props, name, value);                \
        Configured(object, name);                          \
    }
JQT_OBJ_SETTER(JqtSetObjPropBool, bool, JqtPropsSetBool)
JQT_OBJ_SETTER(JqtSetObjPropInt, int32_t, JqtPropsSetInt)
JQT_OBJ_SETTER(JqtSetObjPropInt64, int64_t, JqtPropsSetInt64)
JQT_OBJ_SETTER(JqtSetObjPropFloat, float, JqtPropsSetFloat)
JQT_OBJ_SETTER(JqtSetObjPropDouble, double, JqtPropsSetDouble)
#undef JQT_OBJ_SETTER

bool JqtAddListener(JqtObj* object, JqtObj* listener) {
    if (object == nullptr || listener == nullptr || !HasListenerList(object)) return false;
    if (JqtListenerGroup::Find(object->listeners, listener) != nullptr) return false;
    // A cycle would make dispatch recurse without end and keep every object
    // on it alive.
    if (Reaches(listener, object)) return false;
    if (object->listeners == nullptr) object->listeners = JqtListenerGroup::Create();
    return JqtListenerGroup::Add(object->listeners, listener);
}

bool JqtRemoveListener(JqtObj* object, JqtObj* listener) {
    if (object == nullptr) return false;
    return JqtListenerGroup::Remove(object->listeners, listener);
}

JqtListenerGroup::Node* JqtGetListeners(JqtObj* object) {
    return object ? JqtListenerGroup::First(object->listeners) : nullptr;
}

void JqtDispatchToListeners(JqtObj* object, JqtEvent* event, va_list args) {
    if (object == nullptr || !object->enabled) return;
    // Chains joined by later changes can grow past what creation allows;
    // the event stops there instead of running the stack out.
    if (g_dispatchDepth >= kJqtMaxListenerDepth) {
        JqtEventSetError(event, CxErrorRuntime(ELOOP));
        return;
    }
    struct Depth {
        Depth() { ++g_dispatchDepth; }
        ~Depth() { --g_dispatchDepth; }
    } depth;
    // Take every listener first: a listener may change this list while it
    // runs (reconfiguration), and must not pull a node out from under us.
    // The usual few listeners are taken onto the stack.
    constexpr size_t kOnStack = 8;
    JqtObj* few[kOnStack];
    std::vector<JqtObj*> many;
    const uint32_t listening = object->listeners != nullptr ? object->listeners->size : 0;
    if (listening > kOnStack) {
        try {
            many.reserve(listening);
        } catch (const std::bad_alloc&) {
            // Reported in the call's result rather than lost in silence.
            JqtEventSetError(event, CxErrorRuntime(ENOMEM));
            return;
        }
    }
    size_t count = 0;
    for (auto* n = JqtListenerGroup::First(object->listeners); n; n = n->next) {
        JqtObj* l = JqtAddRefObject(n->item);
        if (count < kOnStack) {
            few[count] = l;
        } else {
            if (count == kOnStack) many.assign(few, few + kOnStack);
            many.push_back(l);
        }
        ++count;
    }
    JqtObj* const* targets = count <= kOnStack ? few : many.data();
    // The references go also when a listener's work throws (a container of
    // its own that could not grow), or those listeners would never go.
    struct Held {
        JqtObj* const* targets;
        size_t count;
        ~Held() {
            for (size_t i = 0; i < count; ++i) JqtReleaseObject(targets[i]);
        }
    } held{targets, count};
    for (size_t i = 0; i < count; ++i) {
        JqtObj* l = targets[i];
        JqtObjClass* c = l->cls;
        // A listener shared by several paths takes the event once.
        if ((c->type == kJqtFilter || c->type == kJqtHandler) && !JqtEventFirstReach(event, l)) continue;
        if (c->type == kJqtFilter && c->filterEvent != nullptr) c->filterEvent(l, event, args);
        else if (c->type == kJqtHandler && c->publish != nullptr) c->publish(l, event, args);
    }
}

void JqtConfigureCommon(JqtObj* object, const char* name) {
    if (object == nullptr || name == nullptr) return;
    if (CxStrCmp(name, "logging") == 0) {
        char* v = JqtGetObjProp(object, name, nullptr);
        if (CxStrICmp(v, "on") == 0 || CxStrICmp(v, "true") == 0) object->enabled = 1;
        else if (CxStrICmp(v, "off") == 0 || CxStrICmp(v, "false") == 0) object->enabled = 0;
        YelMemoryFree(v);
        return;
    }
    if (CxStrCmp(name, "listenerNames") == 0) {
        if (object->listeners != nullptr) {
            auto* n = JqtListenerGroup::First(object->listeners);
            while (n) n = JqtListenerGroup::RemoveAndNext(n);
        }
        char* v = JqtGetObjProp(object, name, nullptr);
        for (JqtStrTok t = JqtStrTokInit(v, " \t\r\n\f\v"); JqtStrTokHasMore(t); t = JqtStrTokAdvance(t)) {
            char* listenerName = JqtStrTokNext(t);
            JqtObj* l = JqtGetObject(listenerName, nullptr);
            JqtAddListener(object, l);
            JqtReleaseObject(l);
            YelMemoryFree(listenerName);
        }
        YelMemoryFree(v);
    }
    // "description", "descriptionFile", "descriptionSet" and "descriptionKey"
    // are only stored.
}

JqtObj* JqtHandlerGetFormatter(JqtObj* handler) {
    if (handler == nullptr || handler->cls->type != kJqtHandler) return nullptr;
    return JqtAddRefObject(handler->formatter);
}

void JqtHandlerSetFormatter(JqtObj* handler, JqtObj* formatter) {
    if (handler == nullptr || handler->cls->type != kJqtHandler) return;
    JqtObj* old = handler->formatter;
    handler->formatter = JqtAddRefObject(formatter);
    JqtReleaseObject(old);
}

JqtObj* JqtLookupObject(const char* name) { return JqtStringToObjMap::Get(g_objects, name); }

void JqtReleaseAllPrivateData() {
    if (g_objects == nullptr) return;
    // Private data first; a destroy may release objects, so start over after
    // each one.
    bool again = true;
    while (again) {
        again = false;
        for (auto* e = g_objects->first; e; e = e->next) {
            JqtObj* o = e->value;
            if (o->cls->destroy != nullptr && o->privateData != nullptr) {
                void* data = o->privateData;
                o->privateData = nullptr;
                o->cls->destroy(data);
                again = true;
                break;
            }
        }
    }
    again = true;
    while (again) {
        again = false;
        for (auto* e = g_objects->first; e; e = e->next) {
            JqtObj* o = e->value;
            if (o->cls->type == kJqtHandler && o->formatter != nullptr) {
                JqtObj* f = o->formatter;
                o->formatter = nullptr;
                JqtReleaseObject(f);
                again = true;
                break;
            }
        }
    }
}

void JqtFreeObjectMap() {
    if (g_objects == nullptr) return;
    // What is left is held from outside or by listener lists: it leaves the
    // map and goes when the last of those references goes. Its class record
    // is about to be freed, so it gets an inert one of the same type.
    static JqtObjClass detached[4] = {
        {kJqtLogger, const_cast<char*>("detached"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {kJqtFilter, const_cast<char*>("detached"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {kJqtHandler, const_cast<char*>("detached"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {kJqtFormatter, const_cast<char*>("detached"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (auto* e = g_objects->first; e; e = e->next) {
        JqtObj* o = e->value;
        o->inMap = false;
        int32_t type = o->cls->type;
        if (type >= kJqtLogger && type <= kJqtFormatter) o->cls = &detached[type - kJqtLogger];
    }
    JqtStringToObjMap* map = g_objects;
    g_objects = nullptr;
    JqtStringToObjMap::Free(map);
}

int JqtCountObjects() {
    int n = 0;
    for (auto* e = JqtStringToObjMap::First(g_objects); e; e = e->next) ++n;
    return n;
}

}  // namespace fyrccl

namespace fyrccl::locked {

JqtObj* JqtAddRefObject(JqtObj* object) {
    return JqtWithLock<JqtObj*>(nullptr, [&] { return fyrccl::JqtAddRefObject(object); });
}

void JqtReleaseObject(JqtObj* object) {
    JqtWithLockVoid([&] { fyrccl::JqtReleaseObject(object); });
}

char* JqtGetObjName(JqtObj* object) {
    return JqtWithLock<char*>(nullptr, [&] { return fyrccl::JqtGetObjName(object); });
}

uint8_t JqtIsObjEnabled(JqtObj* object) {
    return JqtWithLock<uint8_t>(0, [&] { return fyrccl::JqtIsObjEnabled(object); });
}

void JqtSetObjEnabled(JqtObj* object, uint8_t enabled) {
    JqtWithLockVoid([&] { fyrccl::JqtSetObjEnabled(object, enabled); });
}

bool JqtAddListener(JqtObj* object, JqtObj* listener) {
    return JqtWithLock(false, [&] { return fyrccl::JqtAddListener(object, listener); });
}

bool JqtRemoveListener(JqtObj* object, JqtObj* listener) {
    return JqtWithLock(false, [&] { return fyrccl::JqtRemoveListener(object, listener); });
}

int32_t JqtGetObjPropInt(JqtObj* object, const char* name, bool* found) {
    return JqtWithLock<int32_t>(0, [&] { return fyrccl::JqtGetObjPropInt(object, name, found); });
}

void JqtSetObjPropInt(JqtObj* object, const char* name, int32_t value) {
    JqtWithLockVoid([&] { fyrccl::JqtSetObjPropInt(object, name, value); });
}

}  // namespace fyrccl::locked
