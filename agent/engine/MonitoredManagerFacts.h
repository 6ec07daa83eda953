// What the layers below the collection cycle read of the monitored queue
// manager: its name, sample interval, message access, dead-letter queue and
// origin node. The collection cycle's manager resource implements it and
// hands it out through ZBManagerResource::Facts(); the engine's records and
// the histories ask through it rather than knowing the cycle's class. The
// manager re-parse the cycle calls is registered by the data functions, which
// sit above it.
#ifndef ENGINE_MONITOREDMANAGERFACTS_H
#define ENGINE_MONITOREDMANAGERFACTS_H

#include <cstdint>

class VYD_Originnode_Data;

class MonitoredManagerFacts {
 public:
  // The configured queue-manager name, or the connected one's when the
  // configured name is blank.
  virtual const char* MonitoredName() const = 0;
  virtual const char* SystemName() const = 0;
  virtual std::int32_t Platform() const = 0;
  // Seconds between sample passes.
  virtual std::int32_t SampleInterval() const = 0;
  // The MSGACCESS level of the manager's configuration.
  virtual std::int32_t MsgAccess() const = 0;
  virtual const char* DeadLetterQueueName() const = 0;
  // Null until the queue-manager name is known.
  virtual VYD_Originnode_Data* OriginNode() const = 0;

  // The facts of the monitored manager of the process (g_monitoredManager),
  // null when there is none or it is a bare resource.
  static MonitoredManagerFacts* Current();

  // Asks the registered re-parse to parse the latest manager reply of the
  // manager `name` into its record (a no-op when none is registered).
  static void ReparseManager(const char* name);
  static void SetManagerReparse(void (*reparse)(const char* name));

 protected:
  ~MonitoredManagerFacts() = default;
};

#endif  // ENGINE_MONITOREDMANAGERFACTS_H
