/*
 * Keeps one process-wide map from class name to class record, and beside it a list of names for
 * each of the four types. A registration call lets NewClass check the name and fill the common
 * fields, sets the slots of its own type, then hands the record to Insert, which owns it from
 * there. NewClass creates the registry on demand, and creating it runs JqtRegisterBuiltinClasses.
 * No lock is taken here, so callers have to serialise access themselves.
 */
#include "JqtObjClass.h"

#include "CxStr.h"
#include "JqtI18Msg.h"
#include "JqtLogger.h"
#include "JqtObj.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

struct Registry {
    // Doubles as the sign that the registry exists: null before creation and after
    // JqtFreeRegistry.
    JqtStringToObjClassMap* classes = nullptr;
    // Indexed by TypeIndex, one list per object type.
    JqtStringGroup* names[4] = {nullptr, nullptr, nullptr, nullptr};
};

Registry g_registry;

// Maps 101..104 to 0..3, so kJqtHandler (103) gives 2. This relies on the enum values staying
// consecutive; anything else gives -1, which must not be used as an index.
int TypeIndex(int32_t type) {
    return (type >= kJqtLogger && type <= kJqtFormatter) ? type - kJqtLogger : -1;
}

// Allocates a record with the common fields; null when refused or short of
// memory.
JqtObjClass* NewClass(int32_t type, const char* name, const JqtI18Msg* description, JqtCreateFn create,
                      JqtDestroyFn destroy, JqtConfigureFn configure) {
    if (name == nullptr) return nullptr;
    // Comes before the name check, since a first registration would otherwise find no map to test
    // against.
    JqtCreateRegistry();
    if (g_registry.classes == nullptr || JqtStringToObjClassMap::Contains(g_registry.classes, name)) return nullptr;
    // Zeroed memory keeps the slots of the other types null and lets the cleanup below run when
    // only one of the two copies succeeded.
    auto* c = static_cast<JqtObjClass*>(CxMemCalloc(1, sizeof(JqtObjClass)));
    if (c == nullptr) return nullptr;
    c->type = type;
    c->name = CxStrDup(name);
    if (description != nullptr) c->description = JqtI18MsgCopy(description);
    if (c->name == nullptr || (description != nullptr && c->description == nullptr)) {
        YelMemoryFree(c->name);
        JqtI18MsgFree(c->description);
        YelMemoryFree(c);
        return nullptr;
    }
    c->create = create;
    c->destroy = destroy;
    c->configure = configure;
    return c;
}

void FreeClass(JqtObjClass* c) {
    if (c == nullptr) return;
    YelMemoryFree(c->name);
    JqtI18MsgFree(c->description);
    YelMemoryFree(c);
}

// Takes ownership of the record. It ends up in both the map and the name list or is freed, so the
// caller must not touch it afterwards. The index needs no check because the registration functions
// pass only the four known types.
void Insert(JqtObjClass* c) {
    if (c == nullptr) return;
    JqtStringGroup* names = g_registry.names[TypeIndex(c->type)];
    if (!JqtStringToObjClassMap::Put(g_registry.classes, c->name, c)) {
        FreeClass(c);
        return;
    }
    if (!JqtStringGroup::Add(names, c->name)) {
        // Removal needs the name, so it precedes FreeClass; skipping it would leave the map
        // pointing at a freed record.
        JqtStringToObjClassMap::Remove(g_registry.classes, c->name);
        FreeClass(c);
    }
}

}  // namespace

// Both slots receive the same argument list. An isLoggable that reads it without va_copy would
// leave passEvent with a list already used up.
void JqtDefaultFilterEvent(JqtObj* filter, JqtEvent* event, va_list args) {
    if (filter == nullptr || !filter->enabled) return;
    JqtObjClass* c = filter->cls;
    if (c->isLoggable == nullptr || c->passEvent == nullptr) return;
    if (c->isLoggable(filter, event, args)) c->passEvent(filter, event, args);
}

void JqtDoNothingEvent(JqtObj*, JqtEvent*, va_list) {}

void JqtDoNothingObj(JqtObj*) {}

void JqtRegisterLoggerClass(const char* name, const JqtI18Msg* description, JqtCreateFn create,
                            JqtDestroyFn destroy, JqtConfigureFn configure, JqtEventFn logEvent) {
    JqtObjClass* c = NewClass(kJqtLogger, name, description, create, destroy, configure);
    if (c == nullptr) return;
    c->logEvent = logEvent ? logEvent : JqtDispatchToListeners;
    Insert(c);
}

void JqtRegisterFilterClass(const char* name, const JqtI18Msg* description, JqtCreateFn create,
                            JqtDestroyFn destroy, JqtConfigureFn configure, JqtEventFn filterEvent,
                            JqtIsLoggableFn isLoggable, JqtEventFn passEvent) {
    JqtObjClass* c = NewClass(kJqtFilter, name, description, create, destroy, configure);
    if (c == nullptr) return;
    c->filterEvent = filterEvent ? filterEvent : JqtDefaultFilterEvent;
    c->isLoggable = isLoggable ? isLoggable : JqtFilterLevelIsLoggable;
    c->passEvent = passEvent ? passEvent : JqtDispatchToListeners;
    Insert(c);
}

void JqtRegisterHandlerClass(const char* name, const JqtI18Msg* description, JqtCreateFn create,
                             JqtDestroyFn destroy, JqtConfigureFn configure, JqtEventFn publish, JqtObjFn open,
                             JqtObjFn close) {
    JqtObjClass* c = NewClass(kJqtHandler, name, description, create, destroy, configure);
    if (c == nullptr) return;
    c->publish = publish ? publish : JqtDoNothingEvent;
    c->open = open ? open : JqtDoNothingObj;
    c->close = close ? close : JqtDoNothingObj;
    Insert(c);
}

void JqtRegisterFormatterClass(const char* name, const JqtI18Msg* description, JqtCreateFn create,
                               JqtDestroyFn destroy, JqtConfigureFn configure, JqtFormatFn format,
                               JqtTextFn getHead, JqtTextFn getTail, JqtFormatMessageFn formatMessage) {
    JqtObjClass* c = NewClass(kJqtFormatter, name, description, create, destroy, configure);
    if (c == nullptr) return;
    c->format = format ? format : JqtBasicFormatterFormat;
    // Head and tail get no default: a null stays null in the record, so code that calls these
    // slots must test them first.
    c->getHead = getHead;
    c->getTail = getTail;
    c->formatMessage = formatMessage ? formatMessage : JqtI18MsgFormat;
    Insert(c);
}

JqtObjClass* JqtFindClass(const char* name) { return JqtStringToObjClassMap::Get(g_registry.classes, name); }

JqtStringGroup::Node* JqtGetClassNames(int32_t type) {
    int i = TypeIndex(type);
    return i < 0 ? nullptr : JqtStringGroup::First(g_registry.names[i]);
}

void JqtCreateRegistry() {
    if (g_registry.classes != nullptr) return;
    g_registry.classes = JqtStringToObjClassMap::Create();
    for (auto*& names : g_registry.names) names = JqtStringGroup::Create();
    bool complete = g_registry.classes != nullptr;
    for (auto* names : g_registry.names) complete = complete && names != nullptr;
    // One missing container undoes the whole creation, so later code never meets a map without its
    // name lists.
    if (!complete) {
        JqtFreeRegistry();
        return;
    }
    // Must run after the map is set: a registration re-enters this function through NewClass, and
    // only the non-null map makes that inner call return instead of recursing.
    JqtRegisterBuiltinClasses();
}

void JqtFreeRegistry() {
    // Frees the records but not the map's nodes, so e->next is still readable; the nodes go with
    // the map below.
    for (auto* e = JqtStringToObjClassMap::First(g_registry.classes); e; e = e->next) FreeClass(e->value);
    JqtStringToObjClassMap::Free(g_registry.classes);
    g_registry.classes = nullptr;
    for (auto*& names : g_registry.names) {
        JqtStringGroup::Free(names);
        names = nullptr;
    }
}

}  // namespace fyrccl
