// The stand-in's queue-manager installation.
//
// Queue managers are found the way the agent finds them: the registry's work
// path (HKEY_LOCAL_MACHINE "\Software\Vantrel\Ostrelle\CurrentVersion" value
// "WorkPath") holds "ZBS.INI", which lists the queue managers and the default
// one; each queue manager's data path holds its definitions file "zbm.def"
// and an "errors" directory. Without a work path in the registry the sample
// installation shipped with zbm (one queue manager, "SAMPLE.QM") is used.
// Formats: README.md of platform/zbm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zbm {

struct InstalledQueueManager {
  std::string name;      // as the queue manager calls itself ("SAMPLE.QM")
  std::string dataPath;  // directory with "zbm.def" and "errors"
  std::string prefix;    // installation prefix from ZBS.INI; may be empty
  bool isDefault = false;
};

struct Installation {
  std::string workPath;  // directory of ZBS.INI
  bool fromRegistry = false;
  std::vector<InstalledQueueManager> queueManagers;  // in ZBS.INI order
  std::string defaultName;  // empty when there is none
};

inline constexpr const char* kDefinitionsFile = "zbm.def";

// Directory of the sample installation shipped in the repository.
std::string SampleInstallationPath();

// Directory form of a queue-manager name ('.' -> '!', '/' -> '&') and back.
std::string DirectoryForm(const std::string& name);
std::string NameFromDirectoryForm(const std::string& dir);

// Reads the installation from the registry store (win/registry.h), else the
// sample. A data path comes from ZBS.INI, else from the registry key of the
// queue manager, else is prefix/qmgrs/<directory form>. False with *error
// when ZBS.INI cannot be read.
bool FindInstallation(Installation& out, std::string* error = nullptr);
// Reads one ZBS.INI file (relative data paths are taken from its directory).
bool ReadZbsIni(const std::string& path, Installation& out, std::string* error = nullptr);

// Defines the objects of a definitions file in an existing queue manager and
// applies its "qmgr" line. 0, or 2085 with *error naming file and line.
int32_t LoadDefinitions(const std::string& qmgr, const std::string& path, std::string* error = nullptr);

// Creates every queue manager of the installation from its definitions
// file, sets the default one and starts each command server. Queue managers
// that exist already are left alone. 0 or a reason (error text in *error).
int32_t StartInstallation(const Installation& inst, std::string* error = nullptr);
// FindInstallation, then StartInstallation.
int32_t StartInstallation(std::string* error = nullptr);

// Registry text (regedit format, for win::registry_load_text) that points at
// the sample installation: work path, default queue manager, and the data
// path and prefix of SAMPLE.QM.
std::string SampleRegistryText();

}  // namespace zbm
