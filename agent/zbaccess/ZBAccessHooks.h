// Ties the foundation's exception objects to this layer. Exception objects
// name connections and queues by pointer and may outlive them (a registered
// copy stays until a caller handles it). Every live object has a generation
// number of its own, given when it was made and never reused; exceptions
// keep it, and the hooks installed here answer only when pointer and
// generation still match a live object, so a late exception never reaches a
// destroyed object nor a new one made at its address.
#ifndef ZBACCESS_ZBACCESSHOOKS_H
#define ZBACCESS_ZBACCESSHOOKS_H

class PCFMessage;
class ZBInterface;
class ZBOpenQueue;

// Installs the hooks (idempotent, thread-safe). Every ZBInterface and
// ZBOpenQueue constructor calls it, so it has run before any exception can
// name one of them.
void ZBAccessInstallHooks();

// The PCF layer hands over how a reply's header takes completion code and
// reason; null removes it. Until then replies are left alone.
void ZBAccessSetReplyCodes(void (*setCodes)(PCFMessage* reply, int compCode, int reason));

// Bookkeeping of live objects (called by the constructors and destructors).
void ZBAccessConnectionCreated(const ZBInterface* conn);
void ZBAccessConnectionDestroyed(const ZBInterface* conn);
void ZBAccessQueueCreated(const ZBOpenQueue* queue);
void ZBAccessQueueDestroyed(const ZBOpenQueue* queue);
// The generation of a live connection, 0 when it is gone. A queue keeps the
// generation of the connection it was made on: a later connection made at
// the same address has another one.
unsigned long long ZBAccessConnectionGeneration(const ZBInterface* conn);

#endif  // ZBACCESS_ZBACCESSHOOKS_H
