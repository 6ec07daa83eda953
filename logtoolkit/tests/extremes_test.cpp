// The toolkit at its extremes, driven as a user writes a properties file:
// numbers at the ends of their fields, names planted among the backups, a
// directory that cannot be listed, names at the length limit of a directory
// entry, and message identifiers without end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "JqtLogger.h"
#include "JqtObj.h"
#include "output/JqtFileHandler.h"
#include "output/JqtFileOps.h"
#include "output/JqtMPMutex.h"
#include "output/JqtMsgIdFilter.h"
#include "output_support.h"

using namespace fyrccl;
using outtest::Exists;
using outtest::ReadFile;

namespace {

// A logger "t.app" writing "T <text>\n" records through the handler "t.out"
// of handlerClass, all of it from a properties file; extra lines are added
// to the handler's configuration.
class FromProperties {
  public:
    FromProperties(const std::string& handlerClass, const std::string& extra)
        : session_("t.app.className=jqt_basiclogger\n"
                   "t.app.level=ALL\n"
                   "t.app.listenerNames=t.out\n"
                   "t.fmt.className=jqt_basicformatter\n"
                   "t.fmt.dateTimeFormat='T'\n"
                   "t.out.className=" + handlerClass + "\n"
                   "t.out.formatterName=t.fmt\n" + extra) {
        logger_ = JqtGetObject("t.app", nullptr);
    }
    ~FromProperties() { JqtReleaseObject(logger_); }
    FromProperties(const FromProperties&) = delete;
    FromProperties& operator=(const FromProperties&) = delete;
    bool ready() const { return session_.opened() && logger_ != nullptr; }
    JqtObj* logger() const { return logger_; }
    JqtLogResult Log(const std::string& text) {
        std::u16string u(text.begin(), text.end());
        return JqtTraceMin(logger_, nullptr, nullptr, 0, u"{0}", u.c_str());
    }
    // Logs text (without braces or quotes) as the message itself, so an
    // identifier it starts with is the message's own.
    JqtLogResult LogOwn(const std::string& text) {
        std::u16string u(text.begin(), text.end());
        return JqtTraceMin(logger_, nullptr, nullptr, 0, u.c_str());
    }

  private:
    fyrtest::ToolkitSession session_;
    JqtObj* logger_ = nullptr;
};

void Link(const std::string& target, const std::string& at) {
    EXPECT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
}

const int32_t g_key = fyrtest::MutexKey(13);

}  // namespace

// A link planted among the backups must not make a roll write through it,
// nor let it decide what happens to the records: the file it leads to stays
// as it was, and the records stay in the log's own files.
TEST(Extremes, links_planted_among_the_backups_are_never_written_through) {
    fyrtest::TempDir dir;
    const std::string victim = dir.Write("victim.txt", "precious\n");
    const std::string tiny = dir.Write("tiny.txt", "x");
    const std::string same = dir.Write("same.txt", "old\n");  // what the log holds
    struct Case {
        const char* handlerClass;
        const char* planted;  // beside the log "<tag>.log"
        const char* target;   // a link to victim, tiny, same or missing; "file": a file of one byte
    };
    const Case cases[] = {
        {"jqt_filehandler", "1.log", "victim"},
        {"jqt_filehandler", "2.log", "victim"},
        {"jqt_filehandler", ".log.rolling", "victim"},
        {"jqt_multiproc_filehandler", "1.log", "victim"},
        {"jqt_multiproc_filehandler", "1.log.rolling", "victim"},
        // A committed copy that is not the start of the log would have the
        // current file emptied; a link, even to the same bytes, would leave
        // them only where the link leads.
        {"jqt_multiproc_filehandler", "1.log.rolled", "tiny"},
        {"jqt_multiproc_filehandler", "1.log.rolled", "file"},
        {"jqt_multiproc_filehandler", "1.log.rolled", "same"},
        // One that leads nowhere must not stop the rolls.
        {"jqt_multiproc_filehandler", "1.log.rolled", "missing"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string tag = "l" + std::to_string(n++) + "x";
        const std::string log = dir.path() + "/" + tag + ".log";
        const std::string t = c.target;
        std::ofstream(log) << "old\n";
        if (t == "file") dir.Write(tag + c.planted, "x");
        else Link(t == "victim" ? victim : t == "tiny" ? tiny : t == "same" ? same : dir.path() + "/nowhere",
                  dir.path() + "/" + tag + c.planted);
        FromProperties p(c.handlerClass, "t.out.fileName=" + log + "\nt.out.maxFileSize=10\nt.out.maxFiles=3\n" +
                                             "t.out.MPFileSemKey=" + std::to_string(g_key) + "\n");
        ASSERT_TRUE(p.ready());
        p.Log("one");
        p.Log("two");
        JqtMPMutexUnlink(g_key);
        const std::string what = std::string(c.handlerClass) + " " + c.planted + " " + t;
        EXPECT_EQ(ReadFile(victim), "precious\n") << what;
        EXPECT_EQ(ReadFile(tiny), "x") << what;
        EXPECT_EQ(ReadFile(same), "old\n") << what;
        // The second record found the file full and rolled it.
        EXPECT_EQ(ReadFile(log), "T two\n") << what;
        // Every record is in one of the log's own regular files.
        std::string all;
        for (const char* suffix : {".log", "1.log", "2.log"}) {
            struct stat st {};
            std::string f = dir.path() + "/" + tag + suffix;
            if (lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode)) all += ReadFile(f);
        }
        for (const char* rec : {"old\n", "T one\n", "T two\n"})
            EXPECT_NE(all.find(rec), std::string::npos) << what << " " << rec;
    }
}

// The log itself named in a directory others can write (the current
// directory of an unconfigured handler may be /tmp): a link planted under
// its name is not written or cut through, and a file another user made there
// in advance gets no record for that user to read.
TEST(Extremes, a_link_or_another_users_file_under_the_log_name_gets_no_record) {
    fyrtest::TempDir dir;
    const std::string victim = dir.Write("victim.txt", "precious\n");
    const std::string foreign = dir.Write("foreign.log", "");
    const bool giveAway = chown(foreign.c_str(), 65534, 65534) == 0;  // root only
    int n = 0;
    for (const char* handlerClass : {"jqt_filehandler", "jqt_multiproc_filehandler"}) {
        for (const char* appending : {"true", "false"}) {
            for (bool planted : {true, false}) {
                if (!planted && !giveAway) continue;
                std::string log = foreign;
                if (planted) {
                    log = dir.path() + "/link" + std::to_string(n++) + ".log";
                    Link(victim, log);
                }
                const std::string what = std::string(handlerClass) + " appending=" + appending + " " + log;
                FromProperties p(handlerClass, "t.out.fileName=" + log + "\nt.out.appending=" + appending +
                                                   "\nt.out.MPFileSemKey=" + std::to_string(fyrtest::MutexKey(15)) + "\n");
                ASSERT_TRUE(p.ready()) << what;
                p.Log("secret");
                JqtMPMutexUnlink(fyrtest::MutexKey(15));
                EXPECT_EQ(ReadFile(victim), "precious\n") << what;
                EXPECT_EQ(ReadFile(foreign), "") << what;
            }
        }
    }
}

// The object's reference count has a ceiling: a caller that fetches its
// logger before every record (no call gives a reference back) must not wrap
// the count into a value at which the logger is torn down under it.
TEST(Extremes, reference_count_at_its_ceiling_stays_there) {
    FromProperties p("jqt_consolehandler", "t.out.logging=off\n");
    ASSERT_TRUE(p.ready());
    const int32_t before = p.logger()->refCount;
    p.logger()->refCount = INT32_MAX - 2;
    for (int i = 0; i < 6; ++i) {
        JqtObj* again = JqtGetObject("t.app", nullptr);
        ASSERT_EQ(again, p.logger());
        EXPECT_EQ(p.Log("still here").errorKind, '-');
    }
    EXPECT_EQ(p.logger()->refCount, INT32_MAX);
    JqtReleaseObject(p.logger());
    EXPECT_EQ(p.logger()->refCount, INT32_MAX);
    p.logger()->refCount = before;  // so that the session frees it
}

// A name planted in the moment between the clean-up of a roll's copy and
// the copy itself is refused, not written through: the roll fails and says
// so, and the records stay in the current file.
TEST(Extremes, link_planted_just_before_the_copy_is_refused) {
    fyrtest::TempDir dir;
    const std::string victim = dir.Write("victim.txt", "precious\n");
    static std::string s_victim;
    s_victim = victim;
    JqtFileOps ops = JqtFileOpsDefault();
    ops.remove = [](const char* name) {
        CxError e = JqtFileOpsDefault().remove(name);
        std::string n = name;
        if (n.size() > 8 && n.compare(n.size() - 8, 8, ".rolling") == 0) symlink(s_victim.c_str(), name);
        return e;
    };
    struct Installed {
        explicit Installed(const JqtFileOps* o) { JqtFileOpsSet(o); }
        ~Installed() { JqtFileOpsSet(nullptr); }
    };
    const std::string log = dir.path() + "/race.log";
    {
        Installed installed(&ops);
        FromProperties p("jqt_multiproc_filehandler", "t.out.fileName=" + log +
                                                          "\nt.out.maxFileSize=10\nt.out.MPFileSemKey=" +
                                                          std::to_string(fyrtest::MutexKey(14)) + "\n");
        ASSERT_TRUE(p.ready());
        EXPECT_EQ(p.Log("one").errorKind, '-');
        EXPECT_EQ(p.Log("two").errorKind, '-');
        JqtLogResult r = p.Log("three");
        EXPECT_EQ(r.errorKind, 'p');
        EXPECT_EQ(r.errorCode, EEXIST);
    }
    JqtMPMutexUnlink(fyrtest::MutexKey(14));
    EXPECT_EQ(ReadFile(victim), "precious\n");
    EXPECT_EQ(ReadFile(log), "T one\nT two\nT three\n");
}

// Without a listing of the log's directory (no read permission on it), a
// roll still costs what is on disk and not what maxFiles allows, which may
// be billions of renames under the toolkit lock.
TEST(Extremes, roll_in_a_directory_that_cannot_be_listed_is_bounded) {
    fyrtest::TempDir dir;
    const std::string logs = dir.path() + "/logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(logs.c_str(), 0333), 0);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        // Root lists any directory: the writer runs as nobody.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(91);
        int rc = 0;
        {
            FromProperties p("jqt_filehandler", "t.out.fileName=" + logs +
                                                    "/big.log\nt.out.maxFileSize=10\nt.out.maxFiles=2147483647\n");
            if (!p.ready()) _exit(93);
            for (const char* rec : {"one", "two", "three", "four", "five"}) {
                if (p.Log(rec).errorKind != '-') rc = 94;
            }
        }
        _exit(rc);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "writer killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    chmod(logs.c_str(), 0777);
    EXPECT_EQ(ReadFile(logs + "/big.log"), "T five\n");
    EXPECT_EQ(ReadFile(logs + "/big1.log"), "T three\nT four\n");
    EXPECT_EQ(ReadFile(logs + "/big2.log"), "T one\nT two\n");
    EXPECT_FALSE(Exists(logs + "/big3.log"));
}

// A log name that (nearly) fills a directory entry: with no room for the
// name the roll first moves the current file to, it still rolls as long as
// backup 1 can be named; when that cannot be named either, nothing is moved,
// the failure is reported and the records stay in the current file.
TEST(Extremes, name_that_fills_a_directory_entry) {
    fyrtest::TempDir dir;
    // Relative names reach the entry limit within the 260 a name may have.
    struct InDir {
        char here[4096] = {};
        explicit InDir(const std::string& d) {
            EXPECT_NE(getcwd(here, sizeof here), nullptr);
            EXPECT_EQ(chdir(d.c_str()), 0);
        }
        ~InDir() { EXPECT_EQ(chdir(here), 0); }
    } inDir(dir.path());
    struct Case {
        size_t length;  // of "<base>.log"
        bool rolls;
    };
    for (const Case& c : {Case{250, true}, Case{254, true}, Case{255, false}}) {
        const std::string base = std::string(c.length - 4, 'n' + (c.length & 7));
        FromProperties p("jqt_filehandler", "t.out.fileName=" + base + ".log\nt.out.maxFileSize=10\n");
        ASSERT_TRUE(p.ready());
        EXPECT_EQ(p.Log("one").errorKind, '-');
        EXPECT_EQ(p.Log("two").errorKind, '-');
        JqtLogResult r = p.Log("three");
        if (c.rolls) {
            EXPECT_EQ(r.errorKind, '-') << c.length;
            EXPECT_EQ(ReadFile(base + ".log"), "T three\n") << c.length;
            EXPECT_EQ(ReadFile(base + "1.log"), "T one\nT two\n") << c.length;
        } else {
            EXPECT_EQ(r.errorCode, ENAMETOOLONG) << c.length;
            EXPECT_EQ(ReadFile(base + ".log"), "T one\nT two\nT three\n") << c.length;
        }
    }
}

// Size limits beyond what the field holds are clamped to its ends, never
// wrapped round to a small or negative limit; text after the number is not
// read as a unit.
TEST(Extremes, size_limits_beyond_the_field) {
    struct Case {
        const char* text;
        int32_t limit;
    };
    const Case cases[] = {
        {"99999999999", INT32_MAX},
        {"9223372036854775807", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-9223372036854775807", INT32_MIN},  // negative: never rolls
        {"-3", -3},
        {"0", 0},
        {"+7", 7},
        {"10MB", 10},
        {"lots", 1024},
    };
    for (const Case& c : cases) {
        FromProperties p("jqt_filehandler", std::string("t.out.maxFileSize=") + c.text + "\n");
        ASSERT_TRUE(p.ready());
        JqtObj* h = JqtGetObject("t.out", nullptr);
        EXPECT_EQ(static_cast<JqtFileHandlerRecord*>(h->privateData)->maxFileSize, c.limit) << c.text;
        JqtReleaseObject(h);
    }
}

// A negative permission is refused, not wrapped round to every bit (a log
// file, or a directory, open to everyone).
TEST(Extremes, negative_permissions_are_refused) {
    for (const char* text : {"-1", " -0", "-777"}) {
        FromProperties p("jqt_filehandler", std::string("t.out.filePermission=") + text +
                                                "\nt.out.dirPermission=" + text + "\n");
        ASSERT_TRUE(p.ready());
        JqtObj* h = JqtGetObject("t.out", nullptr);
        auto* r = static_cast<JqtFileHandlerRecord*>(h->privateData);
        EXPECT_EQ(r->filePermission, 0744) << text;
        EXPECT_EQ(r->dirPermission, 0771) << text;
        JqtReleaseObject(h);
    }
}

// The message-id filter remembers when each identifier last passed; the
// identifiers come from logged text, which may come from outside, so what it
// remembers is bounded. A repeat of a recent identifier is still held back.
TEST(Extremes, repeat_suppression_remembers_a_bounded_number_of_identifiers) {
    fyrtest::TempDir dir;
    const std::string log = dir.path() + "/ids.log";
    FromProperties p("jqt_filehandler", "t.out.fileName=" + log +
                                            "\nt.out.maxFiles=1\n"
                                            "t.app.listenerNames=t.ids\n"
                                            "t.ids.className=jqt_msgidfilter\n"
                                            "t.ids.mode=PASSTHRU\n"
                                            "t.ids.msgIds=*\n"
                                            "t.ids.msgIdRepeatTime=9223372036854775807\n"
                                            "t.ids.listenerNames=t.out\n");
    ASSERT_TRUE(p.ready());
    const int kIds = 3 * static_cast<int>(kJqtMsgIdRemembered);
    auto id = [](int n) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%03d", n % 1000);
        return std::string{'A', static_cast<char>('A' + n / 1000 % 26), static_cast<char>('A' + n / 26000)} + digits +
               "E";
    };
    for (int n = 0; n < kIds; ++n) p.LogOwn(id(n));
    p.LogOwn(id(kIds - 1));  // a repeat within its window
    JqtObj* filter = JqtGetObject("t.ids", nullptr);
    auto* r = static_cast<JqtMsgIdFilterRecord*>(filter->privateData);
    EXPECT_LE(r->lastPassed->size, kJqtMsgIdRemembered);
    JqtReleaseObject(filter);
    const std::string text = ReadFile(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kIds);
}
