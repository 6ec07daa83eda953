#include "zbaccess/PZZBTasks.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/ConfigFacts.h"
#include "foundation/OutsideFile.h"
#include "foundation/RegistryKey.h"
#include "juv/bss1.h"
#include "juv/ras1.h"
#include "zbaccess/ChildRun.h"
#include "win/error.h"
#include "win/process.h"
#include "win/regular_file.h"
#include "win/sync.h"

RAS1_UNIT("PZZBTasks");


PZZBTasks* g_zbTasks = nullptr;

namespace {

const char kWorkPathValue[] = "\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\WorkPath";
const char kDefaultQMgrValue[] =
    "\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\Configuration\\DefaultQueueManager\\Name";
const char kQMgrKey[] = "\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\Configuration\\QueueManager\\";
const char kListFile[] = "ZBS.INI";
const char kArchiver[] = "vogrloff";

constexpr std::size_t kValueMax = 255;  // Prefix, DataPath and directory texts
constexpr std::size_t kNameMax = 51;    // names kept by the list-file reader
constexpr std::size_t kLineMax = 1023;  // list-file line
constexpr long kListFileMax = 4L * 1024 * 1024;  // list-file bytes read at most

bool StartsWith(const char* text, const char* key) { return std::strncmp(text, key, std::strlen(key)) == 0; }

// Text up to the first of `stops` (or the end), at most `max` characters.
std::string ValueUpTo(const char* text, const char* stops, std::size_t max) {
  std::size_t n = std::strcspn(text, stops);
  return std::string(text, n < max ? n : max);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

PZZBTasks::PZZBTasks() { CheckZBInstallation(); }

std::string PZZBTasks::DirectoryForm(const char* name) {
  std::string dir = ValueUpTo(name != nullptr ? name : "", " \t\r\n", std::string::npos);
  for (char& c : dir) {
    if (c == '.') c = '!';
    else if (c == '/') c = '&';
  }
  return dir;
}

std::string PZZBTasks::NameFromDirectoryForm(const std::string& dir) {
  std::string name = dir;
  for (char& c : name) {
    if (c == '!') c = '.';
    else if (c == '&') c = '/';
  }
  return name;
}

bool PZZBTasks::LookUpRegistration(const char* path) { return ReadLocalMachineText(path, &registryValue_); }

bool PZZBTasks::LookUpDirectory(const char* path) {
  if (!LookUpRegistration(path)) return false;
  if (registryValue_.size() <= kValueMax) return true;
  // Cut short it would name another directory, perhaps one that is there.
  if (RAS1_FLAGS() & RAS1_ERROR)
    RAS1_PRINTF("Registry value %s longer than %u characters, ignored", path, static_cast<unsigned>(kValueMax));
  return false;
}

bool PZZBTasks::CheckZBInstallation() {
  installDir_.clear();
  logDir_.clear();
  dataPath_.clear();
  prefix_.clear();
  logDirIsDataPath_ = 0;
  std::string listFile;
  if (LookUpDirectory(kWorkPathValue)) {
    installDir_ = registryValue_;
    logDir_ = installDir_;
    listFile = installDir_ + "/" + kListFile;
  }
  if (listFile.empty()) return false;
  installationFound_ = 1;
  if (!getQUeueManagerNames(listFile.c_str())) {
    installationFound_ = 0;
    return false;
  }
  if (RAS1_FLAGS() & RAS1_STATE) {
    RAS1_PRINTF("Log Directory is %s", logDir_.c_str());
    RAS1_PRINTF("ZBS.INI file path is %s", listFile.c_str());
    RAS1_PRINTF("ZBMInstallDir is %s", installDir_.c_str());
  }
  return true;
}

bool PZZBTasks::getQUeueManagerNames(const char* filePath) {
  if (RAS1_FLAGS() & RAS1_STATE) RAS1_PRINTF("Looking for Queue Manager names on File %s", filePath);
  // The list file's place comes from the registry: a FIFO or a device
  // there must not hold start-up, and a file that keeps growing is read
  // no further than any list file could be.
  FILE* file = OpenOutsideFile(filePath, "r");
  if (file == nullptr) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Unable to open file %s: %s", filePath, OutsideFileError(errno));
    return false;
  }
  char line[kLineMax + 1];
  long read = 0;
  std::size_t n = 0;
  while ((n = ReadOutsidePiece(file, line, sizeof line, kListFileMax, &read)) > 0) {
    // A line the bound ends is no line either, unless the file ends there
    // too: "Name=QM.AB" cut to "Name=QM.A" would name another queue manager,
    // which start-up could then take for the default and monitor.
    if (line[n - 1] != '\n' && read >= kListFileMax && std::fgetc(file) != EOF) {
      if (RAS1_FLAGS() & RAS1_ERROR)
        RAS1_PRINTF("List file %s is larger than %ld bytes; the rest is not read", filePath, kListFileMax);
      break;
    }
    // Only the start of an over-long line is a line: its tail read as one
    // of its own could pass for a "Name=" of another queue manager.
    if (line[n - 1] != '\n' && n == kLineMax) {
      char rest[256];
      std::size_t m = 0;
      while ((m = ReadOutsidePiece(file, rest, sizeof rest, kListFileMax, &read)) > 0 && rest[m - 1] != '\n') {
      }
    }
    // A zero byte ends the line there, as the text it holds.
    processQMSitem(line);
  }
  std::fclose(file);
  FlushPending();
  if (defaultFound_) {
    defaultFound_ = false;
    AddQueueManagerName_Update(defaultFromFile_.c_str(), 1);
  }
  return true;
}

void PZZBTasks::FlushPending() {
  // A stanza ends at the next stanza header or at the end of the file: its
  // entry is added with what it has, and nothing it read carries over.
  if (pending_) AddQueueManagerName_Create(pendingName_.c_str(), prefix_.c_str(), 0);
  pending_ = false;
  prefix_.clear();
  dataPath_.clear();
}

void PZZBTasks::processQMSitem(const char* line) {
  if (line == nullptr) return;
  while (IsBlank(*line)) ++line;
  if (*line == '\0' || *line == '\n' || *line == '\r' || *line == '#') return;
  if (pending_) {
    if (StartsWith(line, "Prefix=")) {
      prefix_ = ValueUpTo(line + 7, " \n", kValueMax);
      if (RAS1_FLAGS() & RAS1_STATE) {
        RAS1_PRINTF("Updating QManager list entry for: %s", pendingName_.c_str());
        RAS1_PRINTF("QManager directory defined: %s", prefix_.c_str());
      }
    } else if (StartsWith(line, "DataPath=")) {
      dataPath_ = ValueUpTo(line + 9, " \n", kValueMax);
    }
    if (!prefix_.empty() && !dataPath_.empty()) {
      AddQueueManagerName_Create(pendingName_.c_str(), prefix_.c_str(), 0);
      prefix_.clear();
      dataPath_.clear();
      pending_ = false;
    }
  } else if (inQueueManager_) {
    if (StartsWith(line, "DataPath=")) {
      dataPath_ = ValueUpTo(line + 9, " \n", kValueMax);
    } else if (StartsWith(line, "Name=")) {
      pendingName_ = ValueUpTo(line + 5, " \n\t\r", kNameMax);
      if (RAS1_FLAGS() & RAS1_STATE) RAS1_PRINTF("Got QManager to add:  %s", pendingName_.c_str());
      inQueueManager_ = false;
      pending_ = true;
    }
  } else if (inDefault_) {
    if (StartsWith(line, "Name=")) {
      defaultFromFile_ = ValueUpTo(line + 5, " \n\t\r", kNameMax);
      defaultFound_ = true;
      inDefault_ = false;
    }
  }
  if (StartsWith(line, "QueueManager:")) {
    FlushPending();
    inQueueManager_ = true;
    inDefault_ = false;
  } else if (StartsWith(line, "DefaultQueueManager:")) {
    FlushPending();
    inDefault_ = true;
    inQueueManager_ = false;
  }
}

void PZZBTasks::AddQueueManagerName_Create(const char* name, const char* prefix, int isDefault) {
  std::string dir = DirectoryForm(name);
  std::string cutPrefix = ValueUpTo(prefix != nullptr ? prefix : "", " \n\t\r", kValueMax);
  std::string cutDataPath = ValueUpTo(dataPath_.c_str(), " \n\t\r", kValueMax);
  bool state = (RAS1_FLAGS() & RAS1_STATE) != 0;
  if (state) {
    RAS1_PRINTF("Qmanager Name Pased:  %s", name != nullptr ? name : "");
    RAS1_PRINTF("Translated Qmanager Name:  %s", dir.c_str());
  }
  if (dir.empty() || listed_.count(dir) != 0) return;
  if (state) {
    RAS1_PRINTF("QMGR to add:  %s", dir.c_str());
    RAS1_PRINTF("DataPath to add:  %s", cutDataPath.c_str());
    RAS1_PRINTF("Prefix to add:  %s", cutPrefix.c_str());
  }
  list_.push_back(Entry{dir, cutDataPath, cutPrefix, isDefault != 0});
  listed_.insert(dir);
  if (state) {
    RAS1_PRINTF("List added queue manager %s", dir.c_str());
    RAS1_PRINTF("with DataPath %s", cutDataPath.c_str());
    RAS1_PRINTF("with prefix %s", cutPrefix.c_str());
  }
}

void PZZBTasks::AddQueueManagerName_Update(const char* name, int isDefault) {
  std::string dir = DirectoryForm(name);
  for (Entry& e : list_) {
    if (e.name != dir) continue;
    if (isDefault != 0) {
      e.isDefault = true;
      if (RAS1_FLAGS() & RAS1_STATE) RAS1_PRINTF("QMGR %s has been set as default Qmanager", dir.c_str());
    }
    return;
  }
  if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("QMGR %s was NOT found in list", dir.c_str());
}

const char* PZZBTasks::getDefaultQueueManager() {
  if (LookUpRegistration(kDefaultQMgrValue)) return registryValue_.c_str();
  for (const Entry& e : list_) {
    if (!e.isDefault) continue;
    // Whole: cut to 48 characters a longer (invalid) name could be another
    // queue manager's of the list, which would then be monitored in its
    // place. Start-up takes no name longer than 48 characters.
    defaultName_ = NameFromDirectoryForm(e.name.substr(0, e.name.find(' ')));
    return defaultName_.c_str();
  }
  return nullptr;
}

void PZZBTasks::SetZBMLogDir(const char* qmgrName) {
  if (ConfigFacts::FirstManagerRemote()) {
    if (RAS1_FLAGS() & RAS1_STATE) RAS1_PRINTF("ZBMLogDir set:  %s", logDir_.c_str());
    return;
  }
  logDir_.clear();
  std::string dir = DirectoryForm(qmgrName);
  std::string dataKey = std::string(kQMgrKey) + dir + "\\DataPath";
  std::string prefixKey = std::string(kQMgrKey) + dir + "\\prefix";
  bool state = (RAS1_FLAGS() & RAS1_STATE) != 0;
  if (state) RAS1_PRINTF("Look for Qmanager DataPath on Registry:  %s", dataKey.c_str());
  if (LookUpDirectory(dataKey.c_str())) {
    logDir_ = registryValue_;
    logDirIsDataPath_ = 1;
  } else {
    if (state) RAS1_PRINTF("Look for Qmanager Prefix on Registry:  %s", prefixKey.c_str());
    if (LookUpDirectory(prefixKey.c_str())) {
      logDir_ = registryValue_;
      logDirIsDataPath_ = 0;
    } else {
      if (RAS1_FLAGS() & RAS1_ERROR) {
        RAS1_PRINTF("Look for Qmanager DataPath on Registry FAILED :  %s", dataKey.c_str());
        RAS1_PRINTF("Look for Qmanager Prefix on Registry FAILED :  %s", prefixKey.c_str());
      }
      return;
    }
  }
  if (state) RAS1_PRINTF("ZBMLogDir set from Registry:  %s", logDir_.c_str());
}

int PZZBTasks::LastExitCode() const {
  std::lock_guard<std::mutex> hold(runLock_);
  return lastExitCode_;
}

std::string PZZBTasks::ArgumentText() const {
  std::lock_guard<std::mutex> hold(runLock_);
  return argumentText_;
}

void PZZBTasks::SetLastExitCode(int code) {
  std::lock_guard<std::mutex> hold(runLock_);
  lastExitCode_ = code;
}

bool PZZBTasks::my_spawn(const char* program, const std::vector<std::string>& args) {
  return Spawn(program, args, ArgumentText());
}

bool PZZBTasks::Spawn(const char* program, const std::vector<std::string>& args, const std::string& argumentText) {
  if (RAS1_FLAGS() & RAS1_STATE) RAS1_PRINTF("Command call: %s; argument: %s", program, argumentText.c_str());
  SetLastExitCode(-1);
  if (program == nullptr || program[0] == '\0') return false;
  // The archiver runs with the agent's account: one that another user could
  // have put in place or changed would run their code with it.
  // A bare name is looked at where the search finds it (a directory of PATH
  // others may write is no safer than a named one), and that one is run.
  const std::string found = std::strchr(program, '/') != nullptr ? std::string(program) : win::SearchProgram(program);
  if (!found.empty()) {
    if (int refused = win::CheckProgramOfOwn(found.c_str())) {
      if (RAS1_FLAGS() & RAS1_ERROR)
        RAS1_PRINTF("Command %s not started: %s", program,
                    refused == EPERM || refused == EACCES ? "another user could have placed or changed it"
                                                          : std::strerror(refused));
      return false;
    }
  }
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.emplace_back(found.empty() ? std::string(program) : found);
  argv.insert(argv.end(), args.begin(), args.end());
  // An archiver left running by an agent killed outright would empty the
  // history file after the next agent has written to it again.
  win::SpawnOptions options;
  options.parent_death_signal = SIGKILL;
  DWORD code = 0;
  // An archiver that hangs would hold the collection (and the history file
  // it was handed) for ever: past the limit it is ended and counts as failed.
  // A stop does not wait for it either.
  switch (RunChild(argv, options, childWaitMillis_, &code)) {
    case ChildOutcome::kNotStarted:
      if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Unable to start %s: error %lu", program, (unsigned long)GetLastError());
      return false;
    case ChildOutcome::kTimedOut:
      if (RAS1_FLAGS() & RAS1_ERROR)
        RAS1_PRINTF("Command %s did not end within %lu ms; it is ended", program, (unsigned long)childWaitMillis_);
      return false;
    case ChildOutcome::kStopped:
      if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Command %s ended: the agent is stopping", program);
      return false;
    case ChildOutcome::kEnded:
      break;
  }
  // A child ended by a signal reports 128 + the signal number. The outcome
  // is this run's: another thread's run may have ended meanwhile.
  const int exitCode = static_cast<int>(code);
  SetLastExitCode(exitCode);
  if (exitCode != 0 && (RAS1_FLAGS() & RAS1_ERROR))
    RAS1_PRINTF("Command %s ended with exit code %d", program, exitCode);
  return exitCode == 0;
}

bool PZZBTasks::archiveFile(const char* inputFile, const char* outputFile, const char* options) {
  std::vector<std::string> args;
  // Built here and only then kept: another thread may be archiving too.
  std::string text;
  if (options != nullptr && options[0] != '\0') {
    text = options;
    const char* p = options;
    while (*p != '\0') {
      while (IsBlank(*p)) ++p;
      const char* start = p;
      while (*p != '\0' && !IsBlank(*p)) ++p;
      if (p > start) args.emplace_back(start, p);
    }
  }
  if (outputFile != nullptr && outputFile[0] != '\0') {
    text += " -o ";
    text += outputFile;
    args.emplace_back("-o");
    args.emplace_back(outputFile);
  }
  if (inputFile != nullptr && inputFile[0] != '\0') {
    text += " ";
    text += inputFile;
    args.emplace_back(inputFile);
  }
  {
    std::lock_guard<std::mutex> hold(runLock_);
    argumentText_ = text;
  }
  const std::string home = BSS1_GetEnvString("VYDPATH");
  std::string program = !home.empty() ? home + "/" + kArchiver : std::string(kArchiver);
  return Spawn(program.c_str(), args, text);
}
