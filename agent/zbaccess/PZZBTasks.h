// What the agent learns about the local queue-manager installation without
// being told: which queue managers exist (the installation's list file
// "ZBS.INI" in the registry's work path), which one is the default, and where
// a queue manager keeps its error logs. It also runs the framework's history
// archiver as a child process.
//
// Start-up makes the one object and keeps it in g_zbTasks; the error-log
// reader reads the directory back after start-up has set it. The archiver
// runs are the exception to one thread at a time: the event log is archived
// from the collection thread and the histories from the framework's threads,
// so archiveFile, my_spawn and what they leave behind may be used from
// several threads at once.
#ifndef ZBACCESS_PZZBTASKS_H
#define ZBACCESS_PZZBTASKS_H

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/PZMemoryManager.h"

class PZZBTasks : public PZMemoryManager {
 public:
  // One queue manager of the list file.
  struct Entry {
    std::string name;      // directory form ('.' -> '!', '/' -> '&')
    std::string dataPath;  // empty when the file gave none
    std::string prefix;
    bool isDefault = false;
  };

  // Reads the installation (CheckZBInstallation).
  PZZBTasks();
  ~PZZBTasks() = default;
  PZZBTasks(const PZZBTasks&) = delete;
  PZZBTasks& operator=(const PZZBTasks&) = delete;

  // Finds the work path in the registry and reads "ZBS.INI" there. True when
  // the file was read.
  bool CheckZBInstallation();

  // The default queue manager's name: from the registry, else the list
  // entry marked default (its whole name, never cut), else null. The text
  // belongs to this object and stays valid until the next lookup or call.
  const char* getDefaultQueueManager();

  // Sets the error-log directory of the named queue manager: its DataPath
  // from the registry (LogDirIsDataPath 1), else its installation prefix
  // (0), else empty. With the first configured queue manager marked remote
  // the directory stays as it is (the work path).
  void SetZBMLogDir(const char* qmgrName);
  const char* GetZBMLogDir() const { return logDir_.c_str(); }
  int LogDirIsDataPath() const { return logDirIsDataPath_; }

  // Reads one value below HKEY_LOCAL_MACHINE; `path` starts with "\" and
  // its last component names the value. True on success; the value is then
  // RegistryValue() until the next lookup. A value that is not text
  // (REG_SZ, REG_EXPAND_SZ) counts as missing.
  bool LookUpRegistration(const char* path);
  const char* RegistryValue() const { return registryValue_.c_str(); }

  // The list-file reader.
  bool getQUeueManagerNames(const char* filePath);
  void processQMSitem(const char* line);
  void AddQueueManagerName_Create(const char* name, const char* prefix, int isDefault);
  void AddQueueManagerName_Update(const char* name, int isDefault);

  // Runs `program` (looked up on the search path when it has no "/") with
  // `args` as its arguments, each one argument as it stands, no shell, and
  // waits for it. True when it ran and exited with 0; the exit status is
  // LastExitCode() (-1 when it could not be started, 128 + signal number
  // when a signal ended it).
  // A program that has not ended within the wait limit (ChildWaitMillis)
  // is ended and counts as failed, with LastExitCode() -1.
  bool my_spawn(const char* program, const std::vector<std::string>& args);
  // The longest wait for a program my_spawn runs; tests shorten it.
  static constexpr std::uint32_t kChildWaitMillis = 5 * 60 * 1000;
  void SetChildWaitMillis(std::uint32_t millis) { childWaitMillis_ = millis; }

  // Runs the history archiver: "$VYDPATH/vogrloff" ("vogrloff" from the
  // search path without VYDPATH) with the options (split at blanks), then
  // "-o" and the output file, then the input file; null or empty arguments
  // are left out. True when the archiver exited with 0.
  bool archiveFile(const char* inputFile, const char* outputFile, const char* options);

  // Exit status of the program run last (by any thread).
  int LastExitCode() const;
  // The last archiver run's parameters as one text (for the trace).
  std::string ArgumentText() const;
  bool InstallationFound() const { return installationFound_ != 0; }
  const char* InstallDir() const { return installDir_.c_str(); }
  const std::vector<Entry>& QueueManagers() const { return list_; }

  // Directory form of a queue-manager name: up to its first blank, tab, CR
  // or LF, with '.' -> '!' and '/' -> '&'; and back.
  static std::string DirectoryForm(const char* name);
  static std::string NameFromDirectoryForm(const std::string& dir);

 private:
  // LookUpRegistration of a directory: one longer than the 255 characters
  // kept for it counts as missing.
  bool LookUpDirectory(const char* path);
  // Adds a pending entry (with whatever Prefix and DataPath it has) and
  // clears the per-stanza state.
  void FlushPending();
  // my_spawn with the argument text its trace line shows. The outcome is
  // this call's own, whatever other threads run meanwhile.
  bool Spawn(const char* program, const std::vector<std::string>& args, const std::string& argumentText);
  void SetLastExitCode(int code);

  mutable std::mutex runLock_;       // guards lastExitCode_ and argumentText_
  int lastExitCode_ = 0;             // exit status of the last program run
  std::uint32_t childWaitMillis_ = kChildWaitMillis;  // my_spawn's longest wait
  int installationFound_ = 0;        // 1 once the list file was read
  std::vector<Entry> list_;          // queue managers in file order
  // The names in list_: a list file of many thousand entries must not take
  // start-up a scan of the list for each.
  std::unordered_set<std::string> listed_;
  std::string argumentText_;         // parameters of the last archiver run
  std::string installDir_;           // work path from the registry
  std::string logDir_;               // error-log directory
  std::string dataPath_;             // DataPath of the stanza being read
  std::string prefix_;               // Prefix of the stanza being read
  int logDirIsDataPath_ = 0;         // 1 data path, 0 installation prefix
  std::string registryValue_;        // value of the last registry lookup
  std::string defaultName_;          // default name last handed out

  // List-file reader state across lines.
  std::string pendingName_;          // Name= of the stanza being read
  std::string defaultFromFile_;      // Name= of the DefaultQueueManager stanza
  bool inQueueManager_ = false;      // in a QueueManager: stanza, before Name=
  bool inDefault_ = false;           // in a DefaultQueueManager: stanza, before Name=
  bool pending_ = false;             // name read, entry not added yet
  bool defaultFound_ = false;        // the default stanza named one
};

// The process's one object, set by start-up; null until then.
extern PZZBTasks* g_zbTasks;

#endif  // ZBACCESS_PZZBTASKS_H
