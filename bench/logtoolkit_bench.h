// Shared set-up of the logging-toolkit benchmarks: a scratch directory and
// an fyrccl toolkit whose logger writes through a file handler.
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fyrccl.h"

namespace logbench {

// Same text in every library: "yyyy-MM-dd HH:mm:ss.SSS <message>\n".
inline constexpr int kRotateSize = 10 * 1024 * 1024;
inline constexpr int kRotateFiles = 3;  // the current file and two backups
inline constexpr int kMutexKey = 31999;

inline const std::string& ScratchDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/logtoolkit_bench_XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return dir;
}

inline void RemoveScratch() { std::system(("rm -rf '" + ScratchDir() + "'").c_str()); }

// Writes the properties of a logger "benchlog" -> handler "benchfile" of the
// given class -> formatter "benchfmt"; returns the file's name. Processes
// that share one configuration get it written once, before they start.
inline std::string WriteProps(const char* handlerClass, const std::string& file) {
    std::string props = ScratchDir() + "/" + handlerClass + ".properties";
    std::ofstream(props) << "benchlog.className = jqt_basiclogger\n"
                            "benchlog.level = INFO\n"
                            "benchlog.listenerNames = benchfile\n"
                            "benchfile.className = " << handlerClass << "\n"
                            "benchfile.fileName = " << file << "\n"
                            "benchfile.maxFileSize = " << kRotateSize << "\n"
                            "benchfile.maxFiles = " << kRotateFiles << "\n"
                            "benchfile.MPFileSemKey = " << kMutexKey << "\n"
                            "benchfile.formatterName = benchfmt\n"
                            "benchfmt.className = jqt_basicformatter\n"
                            "benchfmt.dateTimeFormat = yyyy-MM-dd HH:mm:ss.SSS\n";
    return props;
}

// Opens the toolkit once from WriteProps's file; returns the logger.
inline JqtObj* OpenFyrcclFrom(const std::string& props) {
    CxError err{'-', 0};
    if (!JqtOpenToolkit(props.c_str(), &err)) return nullptr;
    return JqtGetObject("benchlog", nullptr);
}

inline JqtObj* OpenFyrccl(const char* handlerClass, const std::string& file) {
    return OpenFyrcclFrom(WriteProps(handlerClass, file));
}

inline JqtLogResult Info(JqtObj* logger, const char* key, ...) {
    va_list ap;
    va_start(ap, key);
    JqtLogResult r = JqtLogInfoVA(logger, LOGTOOLKIT_BUNDLE, key, ap);
    va_end(ap);
    return r;
}

}  // namespace logbench
