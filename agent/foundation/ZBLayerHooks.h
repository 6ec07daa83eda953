// What the exception objects need of the queue-manager layer. That layer
// (connections, open queues, PCF messages) is built on the foundation, so
// the foundation reaches it through these functions, which the layer installs
// once at start-up with SetZBLayerHooks. Any hook left null means "not
// available": names read as empty, clean-up, back-out and reply codes are
// skipped.
//
// Exception objects may outlive the connection or queue they name, and a new
// object may later be made at the same address. So each object also carries
// a generation number the layer gave it when it was made (never reused);
// exceptions keep it beside the pointer and pass both back, and the layer
// answers only when both still match a live object.
#ifndef FOUNDATION_ZBLAYERHOOKS_H
#define FOUNDATION_ZBLAYERHOOKS_H

class ZBInterface;
class ZBOpenQueue;
class PCFMessage;

// Size of a queue-manager or queue name with its terminator.
inline constexpr int ZB_NAME_SIZE = 49;

struct ZBLayerHooks {
  // Generation of a live connection or queue, 0 when `conn`/`queue` is not
  // one.
  unsigned long long (*connectionGeneration)(const ZBInterface* conn);
  unsigned long long (*queueGeneration)(const ZBOpenQueue* queue);
  // Writes the connection's queue-manager name (at most 48 characters,
  // terminated) into out.
  void (*connectionQMgrName)(const ZBInterface* conn, unsigned long long generation, char out[ZB_NAME_SIZE]);
  // Closes the queue-manager object handle a failure left open.
  void (*connectionExpCleanUp)(ZBInterface* conn, unsigned long long generation);
  // Backs out the unit of work of `conn`, a connection the caller holds.
  void (*connectionBackout)(ZBInterface* conn);
  // The connection an open queue belongs to, or null.
  ZBInterface* (*queueConnection)(const ZBOpenQueue* queue, unsigned long long generation);
  // Writes the queue's own name (terminated, may be empty or blank-padded).
  void (*queueName)(const ZBOpenQueue* queue, unsigned long long generation, char out[ZB_NAME_SIZE]);
  // Writes the dynamic queue name of the queue's object descriptor.
  void (*queueDynamicName)(const ZBOpenQueue* queue, unsigned long long generation, char out[ZB_NAME_SIZE]);
  // Stores completion code and reason in a reply's PCF header.
  void (*replySetCodes)(PCFMessage* reply, int compCode, int reason);
};

// Installs the hooks; `hooks` must stay alive for the rest of the process
// (a static object). Null removes them.
void SetZBLayerHooks(const ZBLayerHooks* hooks);
// The installed hooks, or null.
const ZBLayerHooks* GetZBLayerHooks();

#endif  // FOUNDATION_ZBLAYERHOOKS_H
