// Records per second to a rotating file (same text, same rotation size and
// count) through fyrccl's file handler, log4cxx's RollingFileAppender and
// spdlog's rotating sink; one and four threads; preformatted text and a
// message with one number and one string argument. Every library hands each
// record to the operating system before the call returns.
#include <benchmark/benchmark.h>

#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "logtoolkit_bench.h"
#include "ratio_reporter.h"

namespace {

// Compares three logging libraries, each writing to its own file in the scratch directory. Each
// logger is a function-local static, built on the first call and then shared by all threads,
// repetitions and message kinds, so its file carries over from one benchmark to the next. The
// benchmark functions fetch it before their loop, which keeps set-up out of the timing. main
// prints the speeds and then removes the directory.
constexpr const char* kPre = "Record 12345 of the benchmark run, preformatted";
// UTF-16 for fyrccl's variable arguments; the other two libraries get the same word as a narrow
// string.
constexpr const char16_t* kRunName = u"benchmark";

JqtObj* Fyrccl() {
    // A null from a failed open is kept as well; later calls do not try again.
    static JqtObj* logger = logbench::OpenFyrccl("jqt_filehandler", logbench::ScratchDir() + "/fyrccl.log");
    return logger;
}

log4cxx::LoggerPtr Log4cxx() {
    static log4cxx::LoggerPtr logger = [] {
        using namespace log4cxx;
        auto layout = std::make_shared<PatternLayout>(LOG4CXX_STR("%d{yyyy-MM-dd HH:mm:ss.SSS} %m%n"));
        auto appender = std::make_shared<rolling::RollingFileAppender>();
        appender->setLayout(layout);
        appender->setFile(logbench::ScratchDir() + "/log4cxx.log");
        appender->setAppend(true);
        appender->setMaximumFileSize(logbench::kRotateSize);
        // The index counts backups only, without the current file: 3 - 1 = 2.
        appender->setMaxBackupIndex(logbench::kRotateFiles - 1);
        helpers::Pool pool;
        // Puts the options set above into effect, so it has to follow the setters.
        appender->activateOptions(pool);
        LoggerPtr l = Logger::getLogger(LOG4CXX_STR("bench"));
        l->addAppender(appender);
        // Keeps records from also going to the root logger's appenders, which would add work to
        // the timing.
        l->setAdditivity(false);
        l->setLevel(Level::getInfo());
        return l;
    }();
    return logger;
}

std::shared_ptr<spdlog::logger> Spdlog() {
    static std::shared_ptr<spdlog::logger> logger = [] {
        // The _mt variant locks its sink, which the four-thread runs need because they share this
        // logger.
        auto l = spdlog::rotating_logger_mt("bench", logbench::ScratchDir() + "/spdlog.log", logbench::kRotateSize,
                                            logbench::kRotateFiles - 1);
        // No newline here: spdlog ends each line itself, whereas the log4cxx pattern needs %n.
        l->set_pattern("%Y-%m-%d %H:%M:%S.%e %v");
        // Without this, records could wait in the stdio buffer and the call would return before
        // the system had them.
        l->flush_on(spdlog::level::info);
        return l;
    }();
    return logger;
}

void BM_fyrccl_preformatted(benchmark::State& state) {
    JqtObj* logger = Fyrccl();
    for (auto _ : state) benchmark::DoNotOptimize(logbench::Info(logger, "pre"));
    state.SetItemsProcessed(state.iterations());
}

void BM_fyrccl_number_and_string(benchmark::State& state) {
    JqtObj* logger = Fyrccl();
    int32_t i = 0;
    // The counter is local, so each thread numbers its own records from 1.
    for (auto _ : state) benchmark::DoNotOptimize(logbench::Info(logger, "args", ++i, kRunName));
    state.SetItemsProcessed(state.iterations());
}

void BM_log4cxx_preformatted(benchmark::State& state) {
    log4cxx::LoggerPtr logger = Log4cxx();
    for (auto _ : state) LOG4CXX_INFO(logger, kPre);
    state.SetItemsProcessed(state.iterations());
}

void BM_log4cxx_number_and_string(benchmark::State& state) {
    log4cxx::LoggerPtr logger = Log4cxx();
    int i = 0;
    // The macro evaluates the stream expression, ++i included, only when INFO is enabled.
    for (auto _ : state) LOG4CXX_INFO(logger, "Record " << ++i << " of the " << "benchmark" << " run, formatted");
    state.SetItemsProcessed(state.iterations());
}

void BM_spdlog_preformatted(benchmark::State& state) {
    auto logger = Spdlog();
    for (auto _ : state) logger->info(kPre);
    state.SetItemsProcessed(state.iterations());
}

void BM_spdlog_number_and_string(benchmark::State& state) {
    auto logger = Spdlog();
    int i = 0;
    for (auto _ : state) logger->info("Record {} of the {} run, formatted", ++i, "benchmark");
    state.SetItemsProcessed(state.iterations());
}

// Explicit Threads calls put "/threads:N" in the run names, which main relies on.
#define LOGBENCH(fn) BENCHMARK(fn)->Threads(1)->Threads(4)->UseRealTime()
LOGBENCH(BM_fyrccl_preformatted);
LOGBENCH(BM_log4cxx_preformatted);
LOGBENCH(BM_spdlog_preformatted);
LOGBENCH(BM_fyrccl_number_and_string);
LOGBENCH(BM_log4cxx_number_and_string);
LOGBENCH(BM_spdlog_number_and_string);

}  // namespace

int main(int argc, char** argv) {
    int rc = benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
        for (const char* threads : {"/threads:1", "/threads:4"}) {
            for (const char* what : {"preformatted", "number_and_string"}) {
                // Must match the registered function names, e.g.
                // "BM_fyrccl_preformatted/threads:4"; PrintRatio prints nothing for a name that
                // did not run.
                std::string ours = std::string("BM_fyrccl_") + what + threads;
                // With true the ratio is their time over ours: 2 us against our 1 us prints 2.000,
                // so above 1 means fyrccl is faster.
                r.PrintRatio(ours, std::string("BM_log4cxx_") + what + threads, true);
                r.PrintRatio(ours, std::string("BM_spdlog_") + what + threads, true);
            }
        }
    });
    logbench::RemoveScratch();
    return rc;
}
