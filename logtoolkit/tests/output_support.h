// Shared bits of the output-class tests: a toolkit with a logger wired to
// one handler, file reading, and ICU bundles made for a test.
#pragma once

#include <gtest/gtest.h>
#include <unicode/ucal.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CxError.h"
#include "CxUString.h"
#include "JqtEvent.h"
#include "JqtLogger.h"
#include "JqtObj.h"
#include "test_support.h"

namespace outtest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

inline std::string Utf8(const UChar* text) {
    char* b = fyrccl::CxUStringDupUCharToStr(text);
    std::string out = b ? b : "";
    fyrccl::YelMemoryFree(b);
    return out;
}

inline std::string Prop(JqtObj* o, const char* name) {
    char* v = fyrccl::JqtGetObjProp(o, name, nullptr);
    std::string out = v ? v : "";
    fyrccl::YelMemoryFree(v);
    return out;
}

// Runs a shell command and returns its standard output; *rc is its status.
inline std::string Shell(const std::string& cmd, int* rc) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *rc = pclose(p);
    return out;
}

// Compiles one ICU bundle ("root" locale) from the text of its table body
// into dir with genrb; returns the bundle path to log with.
inline std::string MakeBundle(const std::string& dir, const std::string& body) {
    std::ofstream(dir + "/root.txt") << "root {\n" << body << "}\n";
    std::string cmd = "genrb -q -e UTF-8 -d '" + dir + "' '" + dir + "/root.txt' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return dir + "/";
}

// A fresh toolkit with the logger "t.app" (basic logger, level ALL) whose
// only listener is the handler "t.out" of the given class.
class Wired {
  public:
    explicit Wired(const char* handlerClass) : session_("") {
        logger_ = fyrccl::JqtGetObject("t.app", "jqt_basiclogger");
        fyrccl::JqtSetObjProp(logger_, "level", "ALL");
        handler_ = fyrccl::JqtGetObject("t.out", handlerClass);
        fyrccl::JqtAddListener(logger_, handler_);
    }
    ~Wired() {
        fyrccl::JqtReleaseObject(handler_);
        fyrccl::JqtReleaseObject(logger_);
    }
    Wired(const Wired&) = delete;
    Wired& operator=(const Wired&) = delete;

    JqtObj* logger() const { return logger_; }
    JqtObj* handler() const { return handler_; }
    const fyrtest::TempDir& dir() const { return dir_; }
    void Set(const char* name, const std::string& value) { fyrccl::JqtSetObjProp(handler_, name, value.c_str()); }
    // A formatter object of that class as the handler's formatter.
    JqtObj* UseFormatter(const char* name, const char* cls) {
        JqtObj* f = fyrccl::JqtGetObject(name, cls);
        fyrccl::JqtHandlerSetFormatter(handler_, f);
        fyrccl::JqtReleaseObject(f);
        return f;
    }

  private:
    fyrtest::ToolkitSession session_;
    fyrtest::TempDir dir_;
    JqtObj* logger_ = nullptr;
    JqtObj* handler_ = nullptr;
};

// Sets ICU's default time zone for one test and puts the old one back.
class ZoneGuard {
  public:
    explicit ZoneGuard(const char16_t* zone) {
        UErrorCode st = U_ZERO_ERROR;
        old_len_ = ucal_getDefaultTimeZone(old_, 64, &st);
        st = U_ZERO_ERROR;
        ucal_setDefaultTimeZone(zone, &st);
    }
    ~ZoneGuard() {
        UErrorCode st = U_ZERO_ERROR;
        old_[old_len_ < 64 ? old_len_ : 63] = 0;
        ucal_setDefaultTimeZone(old_, &st);
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

  private:
    UChar old_[64] = {};
    int32_t old_len_ = 0;
};

// Sets ICU's default locale for one test and puts the old one back.
class LocaleGuard {
  public:
    explicit LocaleGuard(const char* locale) { Set(locale); }
    ~LocaleGuard() { Set(saved_.c_str()); }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;
    static void Set(const char* locale) {
        UErrorCode st = U_ZERO_ERROR;
        uloc_setDefault(locale, &st);
    }

  private:
    std::string saved_ = uloc_getDefault();
};

}  // namespace outtest
