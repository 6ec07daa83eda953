// A log file deleted by someone else after the handler looked at its name
// and before the record reached it: the record must not go down with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "output/JqtFileHandler.h"
#include "output/JqtFileOps.h"
#include "output/JqtFileWatch.h"
#include "output_support.h"

using namespace fyrccl;

namespace {

// The name to delete just before the next write, or empty.
std::string g_deleteBeforeWrite;

CxError DeleteThenWrite(int file, const void* data, size_t count, size_t* written) {
    if (!g_deleteBeforeWrite.empty()) {
        unlink(g_deleteBeforeWrite.c_str());
        g_deleteBeforeWrite.clear();
    }
    return JqtFileOpsDefault().write(file, data, count, written);
}

// Stands in for a ring's report where the kernel offers none: the handler
// then asks the open file whether it lost its name, after every record.
bool AlwaysReported(const JqtFileWatch*) { return true; }

}  // namespace

// The handler learns of the deletion either from the watch's ring or, where
// there is no ring, from the stand-in report; both runs must rewrite the
// record into the new file.
TEST(DeletedWhileWritten, record_goes_to_the_file_the_name_gets_next) {
    bool ringSeen = false;
    for (const bool throughRing : {true, false})
        for (const char* cls : {"jqt_filehandler", "jqt_multiproc_filehandler"}) {
            SCOPED_TRACE(std::string(cls) + (throughRing ? " ring" : " stand-in report"));
            outtest::Wired w(cls);
            JqtObj* f = w.UseFormatter("t.fmt", "jqt_basicformatter");
            JqtSetObjProp(f, "dateTimeFormat", "'T'");
            const std::string path = w.dir().path() + "/app.log";
            w.Set("fileName", path);
            w.Set("MPFileSemKey", std::to_string(fyrtest::MutexKey(16)));
            JqtFileOps ops = JqtFileOpsDefault();
            ops.write = DeleteThenWrite;
            JqtFileOpsSet(&ops);
            JqtFileWatchReportedSet(throughRing ? nullptr : AlwaysReported);
            auto log = [&](const char16_t* text) {
                return JqtTraceMin(w.logger(), nullptr, nullptr, 0, u"{0}", text).errorKind;
            };
            // The first records open the file and start the watch on it,
            // which then answers for the name without a look.
            for (const char16_t* text : {u"one", u"two", u"three"}) EXPECT_EQ(log(text), '-');
            auto* r = static_cast<JqtFileHandlerRecord*>(w.handler()->privateData);
            if (throughRing && r->watch.ring == nullptr) {
                JqtFileOpsSet(nullptr);
                continue;  // the kernel offers no ring to watch through
            }
            ringSeen = ringSeen || throughRing;
            g_deleteBeforeWrite = path;
            EXPECT_EQ(log(u"four"), '-');
            EXPECT_EQ(log(u"five"), '-');
            JqtFileOpsSet(nullptr);
            JqtFileWatchReportedSet(nullptr);
            EXPECT_EQ(outtest::ReadFile(path), "T four\nT five\n");
        }
    if (!ringSeen) std::printf("note: the kernel offers no ring; only the stand-in report ran\n");
}

