// What the error-log tests share: a queue manager's data path in a private
// directory (found through the registry, as start-up finds it), the
// monitored manager's ERRLOGCYCLE and ERRLOGMAX, a recording QMERRLOG table
// and the process locale under test control.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <unicode/uloc.h>

#include "config/GOZBaseContainer.h"
#include "foundation/ConfigFacts.h"
#include "history/ErrLogCollector.h"
#include "win/registry.h"
#include "zbaccess/PZZBTasks.h"

namespace errlogtest {

inline std::string Text(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// Read directly by tests that call the collector themselves; while the
// daemon's thread collects, read through Pushed().
class RecordingTable : public ErrLogTable, public ErrLogReportAgent {
 public:
  void emitEvent(const ErrorLogSample& s) override {
    std::lock_guard<std::mutex> hold(mutex_);
    pushed.push_back(s);
  }
  void reportEvent(const ErrorLogSample& s) override {
    std::lock_guard<std::mutex> hold(mutex_);
    reported.push_back(s);
  }
  std::vector<ErrorLogSample> Pushed() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return pushed;
  }
  std::vector<ErrorLogSample> pushed, reported;

 private:
  mutable std::mutex mutex_;
};

// Plain mode: a locale the locale library cannot use. Locale mode: a UTF-8
// C library locale with `icu` as the ICU default (its language picks the
// headings).
class LocaleScope {
 public:
  explicit LocaleScope(const char* icu) : icu_(uloc_getDefault()) {
    const char* old = std::getenv("LC_ALL");
    hadLcAll_ = old != nullptr;
    if (hadLcAll_) lcAll_ = old;
    setenv("LC_ALL", icu == nullptr ? "zz_ZZ.NOCODESET" : "C.UTF-8", 1);
    UErrorCode err = U_ZERO_ERROR;
    if (icu != nullptr) uloc_setDefault(icu, &err);
  }
  ~LocaleScope() {
    if (hadLcAll_) {
      setenv("LC_ALL", lcAll_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    UErrorCode err = U_ZERO_ERROR;
    uloc_setDefault(icu_.c_str(), &err);
  }

 private:
  std::string icu_, lcAll_;
  bool hadLcAll_ = false;
};

class World {
 public:
  static constexpr const char* kQMgrs =
      "HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\Configuration\\QueueManager\\";

  explicit World(int cycle = 10, int maximum = 100, const char* name = "QM1", bool byPrefix = false) {
    char pattern[] = "/tmp/errlog_test_XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    pGOZBaseContainer = new GOZBaseContainer();
    GOZCISetManager m;
    std::snprintf(m.szName, sizeof(m.szName), "%s", name);
    m.settings.iErrLogCycle = cycle;
    m.settings.iErrLogMax = maximum;
    pGOZBaseContainer->AddManager(m);
    std::string key = name;
    for (char& c : key) c = c == '.' ? '!' : c == '/' ? '&' : c;
    win::registry_load_text(std::string("[") + kQMgrs + key + "]\n\"" + (byPrefix ? "prefix" : "DataPath") +
                            "\"=\"" + dir + "\"\n");
    g_zbTasks = new PZZBTasks();
    g_zbTasks->SetZBMLogDir(name);
    errors = byPrefix ? dir + "/qmgrs/" + key + "/errors" : dir + "/errors";
    std::system(("mkdir -p '" + errors + "'").c_str());
    ErrLogCollector::SetTable(&table);
  }
  ~World() {
    ErrLogCollector::SetTable(nullptr);
    delete g_zbTasks;
    g_zbTasks = nullptr;
    delete pGOZBaseContainer;
    pGOZBaseContainer = nullptr;
    win::registry_reset();
    std::system(("rm -rf '" + dir + "'").c_str());
  }

  std::string First() const { return errors + "/AZBERR01.LOG"; }
  std::string Second() const { return errors + "/AZBERR02.LOG"; }
  static void Append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::vector<std::string> PushedIds() const {
    std::vector<std::string> ids;
    for (const auto& s : table.Pushed()) ids.push_back(Text(s.MsgId, sizeof(s.MsgId)));
    return ids;
  }

  std::string dir, errors;
  RecordingTable table;
};

// A complete entry in the plain layout, with message identifier `id`.
inline std::string Entry(const std::string& id, const std::string& text = "Something happened.") {
  return "12/14/2026 10:15:00 PM - Process(300.1) User(ops) Program(runzb)\n"
         "                    Host(box1) Installation(Inst1)\n\n" +
         id + ": " + text + "\n\nEXPLANATION:\nWhat it means.\nACTION:\nWhat to do.\n" +
         "----- test.c : 1 ----------------------------------------\n";
}

}  // namespace errlogtest
