// The problem-determination logger "jqt_pdlogger": a basic logger that
// stamps every event it logs with the identity of its source (organization,
// product, component, client, server and its name format, product instance,
// process and thread) and gives it a message identifier.
#pragma once

#include <cstdarg>

struct JqtObj;
struct JqtEvent;

namespace fyrccl {

// Private data; all texts owned, null when unset.
struct JqtPDLoggerRecord {
    char* organization;
    char* product;
    char* component;
    char* client;
    char* server;           // this host (fully qualified when known) or "NO_HOSTNAME"
    char* serverFormat;     // "IP" at creation
    char* productInstance;
    JqtObj* msgIdFormatter; // "ravlit.pdMsgIdFormatter", one reference held
};

void* JqtPDLoggerCreate();
void JqtPDLoggerDestroy(void* record);
// The seven stamp properties replace their field (null when the property has
// no value); other names go to the basic logger's configure ("level", ...).
void JqtPDLoggerConfigure(JqtObj* logger, const char* name);
// Stamps the event, makes sure it has a message id, then passes it to the
// logger's listeners.
void JqtPDLogEvent(JqtObj* logger, JqtEvent* event, va_list args);

}  // namespace fyrccl
