// Named, reference-counted toolkit objects, their string properties, their
// listener lists and the process-wide object map.
//
// Reference holders: every caller of JqtGetObject or JqtAddRefObject, every
// listener list that contains the object, every handler whose formatter it
// is, and the toolkit for its three default objects. The object map holds
// one more reference that does not keep the object alive: the object is
// torn down when the last reference besides the map's is released.
// All operations here are plain forms (the caller holds the toolkit lock);
// fyrccl::locked has the locked ones. A null object gives the neutral result.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "CxError.h"
#include "JqtContainers.h"
#include "JqtObjClass.h"

struct JqtObj {
    JqtObjClass* cls;   // never null for a live object
    int32_t refCount;   // the object map's reference included
    char* name;         // owned; unique among all objects
    uint8_t enabled;    // 1 at creation; property "logging"
    // Type-specific words.
    int32_t level;                         // logger (3000 at creation), filter (0)
    fyrccl::JqtListenerGroup* listeners;   // logger, filter, handler; made on first use
    JqtObj* formatter;                     // handler: one reference held
    void* handlerWord3;                    // handler: null at creation
    char* separator;                       // formatter: owned texts, null at creation
    char* dateTimePattern;
    char* localeName;
    fyrccl::JqtStringToStringMap* props;   // made on the first property set
    void* privateData;                     // what the class's create returned
    bool inMap;                            // the object map holds it
    bool dying;                            // tear-down under way
    uint32_t walkMark;                     // number of the last reachability walk that saw it
};

namespace fyrccl {

// The object of that name with one reference for the caller; created from
// the configuration tree (class from "className", or className when given)
// when it does not exist. Null when the name exists with another class or
// no class can be found. Every object one call creates is built once, also
// when listener names refer to each other.
JqtObj* JqtGetObject(const char* name, const char* className);

// How deep objects may be created through one another (listener names,
// formatter names) and events passed down listener lists.
inline constexpr int kJqtMaxListenerDepth = 64;
// JqtGetObject that also tells why it gave null: 'p' ELOOP when the objects
// it had to create nest deeper than kJqtMaxListenerDepth (none of them is
// kept); success otherwise. error may be null.
JqtObj* JqtGetObjectChecked(const char* name, const char* className, CxError* error);
JqtObj* JqtAddRefObject(JqtObj* object);
void JqtReleaseObject(JqtObj* object);
// Owned copy of the name.
char* JqtGetObjName(JqtObj* object);
// The class description formatted to owned UTF-16 text, or null.
UChar* JqtGetObjClassDescription(JqtObj* object);
uint8_t JqtIsObjEnabled(JqtObj* object);
void JqtSetObjEnabled(JqtObj* object, uint8_t enabled);
int32_t JqtGetObjType(JqtObj* object);  // 0 for null

char* JqtGetObjProp(JqtObj* object, const char* name, bool* found);
bool JqtGetObjPropBool(JqtObj* object, const char* name, bool* found);
int32_t JqtGetObjPropInt(JqtObj* object, const char* name, bool* found);
int64_t JqtGetObjPropInt64(JqtObj* object, const char* name, bool* found);
float JqtGetObjPropFloat(JqtObj* object, const char* name, bool* found);
double JqtGetObjPropDouble(JqtObj* object, const char* name, bool* found);
// Store the value (a copy of its text form) and call the class's configure
// operation with the name, even when storing failed for lack of memory.
void JqtSetObjProp(JqtObj* object, const char* name, const char* value);
void JqtSetObjPropBool(JqtObj* object, const char* name, bool value);
void JqtSetObjPropInt(JqtObj* object, const char* name, int32_t value);
void JqtSetObjPropInt64(JqtObj* object, const char* name, int64_t value);
void JqtSetObjPropFloat(JqtObj* object, const char* name, float value);
void JqtSetObjPropDouble(JqtObj* object, const char* name, double value);

// Adds a listener (one reference). Refused: null, already present, an object
// without a list (formatter), and a listener that would close a cycle (the
// listener, or something reachable through its lists, is the object).
bool JqtAddListener(JqtObj* object, JqtObj* listener);
bool JqtRemoveListener(JqtObj* object, JqtObj* listener);
JqtListenerGroup::Node* JqtGetListeners(JqtObj* object);
// Default logEvent of loggers and passEvent of filters: when the object is
// enabled, hands the event to each filter (filterEvent) and handler
// (publish) in its list; loggers and formatters in the list are skipped.
// An event passed down more than kJqtMaxListenerDepth lists stops there with
// 'p' ELOOP in its error pair.
void JqtDispatchToListeners(JqtObj* object, JqtEvent* event, va_list args);
// The properties every class understands: "logging", "listenerNames" and
// the stored-only description properties.
void JqtConfigureCommon(JqtObj* object, const char* name);

// Handler's formatter with one reference for the caller, or null.
JqtObj* JqtHandlerGetFormatter(JqtObj* handler);
// Releases the old formatter and stores the new one (one reference added);
// a null or non-handler object is left alone.
void JqtHandlerSetFormatter(JqtObj* handler, JqtObj* formatter);

// The object of that name from the object map with one reference, or null;
// never creates one.
JqtObj* JqtLookupObject(const char* name);

// Toolkit close, first step: every object's private data is destroyed (so
// handlers torn down later write no tail) and every handler drops its
// formatter.
void JqtReleaseAllPrivateData();
// Toolkit close, last step: the object map goes. Objects that are still
// referenced leave the map and are torn down when their last reference goes.
void JqtFreeObjectMap();
// Number of objects in the map (for diagnostics and tests).
int JqtCountObjects();

}  // namespace fyrccl

namespace fyrccl::locked {

JqtObj* JqtAddRefObject(JqtObj* object);
void JqtReleaseObject(JqtObj* object);
char* JqtGetObjName(JqtObj* object);
uint8_t JqtIsObjEnabled(JqtObj* object);
void JqtSetObjEnabled(JqtObj* object, uint8_t enabled);
bool JqtAddListener(JqtObj* object, JqtObj* listener);
bool JqtRemoveListener(JqtObj* object, JqtObj* listener);
int32_t JqtGetObjPropInt(JqtObj* object, const char* name, bool* found);
void JqtSetObjPropInt(JqtObj* object, const char* name, int32_t value);

}  // namespace fyrccl::locked
