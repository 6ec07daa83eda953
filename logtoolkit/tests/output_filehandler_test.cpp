// The file handler: names, rolling with tiny sizes, re-creation, and file
// operations that fail at chosen moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "CxStr.h"
#include "JqtObjClass.h"
#include "output/JqtBasicFormatter.h"
#include "output/JqtFileHandler.h"
#include "output/JqtFileOps.h"
#include "output/JqtMPMutex.h"
#include "output_support.h"
#include "file_size_limit.h"

using namespace fyrccl;
using outtest::Exists;
using outtest::ReadFile;

namespace {

// Rename and write that fail while armed; the rest is the system layer.
std::string g_failRenameFrom;
bool g_failWrites = false;

CxError RenameUnlessArmed(const char* from, const char* to) {
    if (!g_failRenameFrom.empty() && g_failRenameFrom == from) return CxErrorSystem(EACCES);
    return JqtFileOpsDefault().rename(from, to);
}

CxError WriteUnlessArmed(int file, const void* data, size_t count, size_t* written) {
    if (g_failWrites) return CxErrorRuntime(ENOSPC);
    return JqtFileOpsDefault().write(file, data, count, written);
}

class FileHandler : public ::testing::Test {
  protected:
    void SetUp() override {
        // "T rec00\n": every record is 8 bytes.
        JqtObj* f = w_.UseFormatter("t.fmt", "jqt_basicformatter");
        JqtSetObjProp(f, "dateTimeFormat", "'T'");
        ops_ = JqtFileOpsDefault();
        ops_.rename = RenameUnlessArmed;
        ops_.write = WriteUnlessArmed;
        JqtFileOpsSet(&ops_);
    }
    void TearDown() override {
        g_failRenameFrom.clear();
        g_failWrites = false;
        JqtFileOpsSet(nullptr);
    }
    std::string Path(const std::string& name) const { return w_.dir().path() + "/" + name; }
    JqtFileHandlerRecord* Record() const { return static_cast<JqtFileHandlerRecord*>(w_.handler()->privateData); }
    JqtLogResult Log(const std::u16string& text) {
        return JqtTraceMin(w_.logger(), nullptr, nullptr, 0, u"{0}", text.c_str());
    }
    void LogRecords(int from, int to) {
        for (int i = from; i < to; ++i) {
            char16_t text[8] = {u'r', u'e', u'c', char16_t(u'0' + i / 10), char16_t(u'0' + i % 10), 0};
            JqtLogResult r = Log(text);
            EXPECT_EQ(r.errorKind, '-') << i;
        }
    }
    int FilesInDir() const {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(w_.dir().path())) n += e.is_regular_file();
        return n;
    }

    outtest::Wired w_{"jqt_filehandler"};
    JqtFileOps ops_{};
};

std::string Records(int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += "T rec" + std::to_string(i / 10) + std::to_string(i % 10) + "\n";
    return out;
}

}  // namespace

TEST_F(FileHandler, tiny_limit_rolls_into_numbered_backups_oldest_dropped) {
    w_.Set("fileName", Path("app.log"));
    w_.Set("maxFiles", "3");
    w_.Set("maxFileSize", "20");
    LogRecords(0, 10);
    // Rolled before rec03, rec06 and rec09; rec00-rec02 fell off the end.
    EXPECT_EQ(ReadFile(Path("app.log")), Records(9, 10));
    EXPECT_EQ(ReadFile(Path("app1.log")), Records(6, 9));
    EXPECT_EQ(ReadFile(Path("app2.log")), Records(3, 6));
    EXPECT_FALSE(Exists(Path("app3.log")));
    EXPECT_EQ(FilesInDir(), 3);
}

// A roll moves up the backups that are there, as many as maxFiles allows
// keeping: a limit of billions of files must not cost billions of renames
// at every roll, and backups with a gap between them move as they always
// did (the one above the gap moves up too).
TEST_F(FileHandler, huge_file_count_rolls_only_what_is_there) {
    std::ofstream(Path("big3.log")) << "old three\n";
    std::ofstream(Path("big1.log")) << "old one\n";
    std::ofstream(Path("big3.log.keep")) << "not a backup\n";
    w_.Set("fileName", Path("big.log"));
    w_.Set("maxFiles", "2147483647");
    w_.Set("maxFileSize", "20");
    auto t0 = std::chrono::steady_clock::now();
    LogRecords(0, 7);  // rolls before rec03 and rec06
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(ReadFile(Path("big.log")), Records(6, 7));
    EXPECT_EQ(ReadFile(Path("big1.log")), Records(3, 6));
    EXPECT_EQ(ReadFile(Path("big2.log")), Records(0, 3));
    EXPECT_EQ(ReadFile(Path("big3.log")), "old one\n");
    EXPECT_FALSE(Exists(Path("big4.log")));
    EXPECT_EQ(ReadFile(Path("big5.log")), "old three\n");
    EXPECT_EQ(ReadFile(Path("big3.log.keep")), "not a backup\n");
}

TEST_F(FileHandler, one_file_or_none_grows_without_limit) {
    for (const char* maxFiles : {"1", "0"}) {
        std::string name = Path(std::string("grow_") + (maxFiles[0] == '1' ? "one" : "none") + ".log");
        w_.Set("fileName", name);
        w_.Set("maxFiles", maxFiles);
        w_.Set("maxFileSize", "20");
        LogRecords(0, 6);
        EXPECT_EQ(ReadFile(name), Records(0, 6)) << maxFiles;
    }
    EXPECT_EQ(FilesInDir(), 2);
}

TEST_F(FileHandler, size_limit_readings) {
    w_.Set("maxFileSize", "lots");
    EXPECT_EQ(Record()->maxFileSize, 1024);
    w_.Set("maxFileBytes", "77");
    EXPECT_EQ(Record()->maxFileSize, 77);
    // Widened with its sign, a negative limit is never reached.
    w_.Set("fileName", Path("neg.log"));
    w_.Set("maxFileSize", "-1");
    LogRecords(0, 5);
    EXPECT_EQ(ReadFile(Path("neg.log")), Records(0, 5));
    EXPECT_FALSE(Exists(Path("neg1.log")));
}

TEST_F(FileHandler, not_appending_empties_the_file_at_every_open) {
    std::ofstream(Path("a.log")) << "old\n";
    w_.Set("fileName", Path("a.log"));
    w_.Set("appending", "false");
    LogRecords(0, 2);
    EXPECT_EQ(ReadFile(Path("a.log")), Records(0, 2));
    w_.Set("maxFiles", "3");  // a file property: closes, next record reopens
    LogRecords(2, 3);
    EXPECT_EQ(ReadFile(Path("a.log")), Records(2, 3));
}

TEST_F(FileHandler, full_file_found_at_open_is_rolled_before_the_first_record) {
    std::ofstream(Path("full.log")) << std::string(30, 'x');
    w_.Set("fileName", Path("full.log"));
    w_.Set("maxFileSize", "20");
    LogRecords(0, 1);
    EXPECT_EQ(ReadFile(Path("full1.log")), std::string(30, 'x'));
    EXPECT_EQ(ReadFile(Path("full.log")), Records(0, 1));
}

TEST_F(FileHandler, deleted_current_file_is_created_again) {
    w_.Set("fileName", Path("gone.log"));
    LogRecords(0, 1);
    ASSERT_EQ(unlink(Path("gone.log").c_str()), 0);
    LogRecords(1, 2);
    EXPECT_EQ(ReadFile(Path("gone.log")), Records(1, 2));
}

TEST_F(FileHandler, rotation_by_someone_else_is_followed) {
    w_.Set("fileName", Path("rot.log"));
    LogRecords(0, 1);
    ASSERT_EQ(std::rename(Path("rot.log").c_str(), Path("rot.old").c_str()), 0);
    std::ofstream(Path("rot.log")) << "";
    LogRecords(1, 2);
    EXPECT_EQ(ReadFile(Path("rot.old")), Records(0, 1));
    EXPECT_EQ(ReadFile(Path("rot.log")), Records(1, 2));
}

TEST_F(FileHandler, bytes_another_writer_added_count_towards_the_limit) {
    w_.Set("fileName", Path("shared.log"));
    w_.Set("maxFiles", "2");
    w_.Set("maxFileSize", "20");
    LogRecords(0, 1);
    std::ofstream(Path("shared.log"), std::ios::app) << "other writer\n";
    LogRecords(1, 2);
    EXPECT_EQ(ReadFile(Path("shared1.log")), Records(0, 1) + "other writer\n");
    EXPECT_EQ(ReadFile(Path("shared.log")), Records(1, 2));
}

// Changes made by someone else to a file the handler has been writing for a
// while (so that its name is no longer looked at before every record): a
// move or removal is followed at the very next record, bytes appended or
// removed count in the roll decision within a few records.
TEST_F(FileHandler, changes_by_someone_else_to_a_file_in_use) {
    struct Case {
        const char* what;
        int before;           // records before the change
        const char* change;   // run by a shell in a fresh directory holding d/a.log
        int after;            // records after it
        int limit;            // maxFileSize
        bool rolled;          // d/a1.log holds the file as changed
        const char* foreign;  // otherwise d/a.log holds this text ...
        int from;             // ... then the records from this one on
        const char* kept;     // where the earlier records went, if still anywhere
    };
    const Case cases[] = {
        {"deleted", 4, "rm d/a.log", 1, 100, false, "", 4, nullptr},
        {"renamed", 4, "mv d/a.log d/a.old", 1, 100, false, "", 4, "d/a.old"},
        {"replaced", 4, "echo other > d/b && mv d/b d/a.log", 1, 100, false, "other\n", 4, nullptr},
        {"directory renamed", 4, "mv d e && mkdir d", 1, 100, false, "", 4, "e/a.log"},
        {"directory replaced", 4, "mkdir f && mv d e && mv f d", 1, 100, false, "", 4, "e/a.log"},
        // The handler's own count stays below the limit: only a read of the
        // file finds it full.
        {"appended", 3, "head -c 2000 /dev/zero >> d/a.log", 18, 1000, true, "", 0, nullptr},
        // The own count reaches the limit: the file is read before a roll.
        {"emptied", 9, ": > d/a.log", 12, 100, false, "", 9, nullptr},
    };
    w_.Set("maxFiles", "3");
    int run = 0;
    for (const Case& c : cases) {
        std::string top = Path("run" + std::to_string(run++));
        ASSERT_EQ(std::system(("mkdir -p '" + top + "/d'").c_str()), 0) << c.what;
        w_.Set("maxFileSize", std::to_string(c.limit));
        w_.Set("fileName", top + "/d/a.log");
        LogRecords(0, c.before);
        ASSERT_EQ(std::system(("cd '" + top + "' && " + c.change).c_str()), 0) << c.what;
        LogRecords(c.before, c.before + c.after);
        EXPECT_EQ(Exists(top + "/d/a1.log"), c.rolled) << c.what;
        if (c.rolled) {
            std::string backup = ReadFile(top + "/d/a1.log");
            EXPECT_EQ(backup.substr(0, c.before * 8), Records(0, c.before)) << c.what;
            EXPECT_GE(backup.size(), 2000u + c.before * 8) << c.what;
        } else {
            EXPECT_EQ(ReadFile(top + "/d/a.log"), c.foreign + Records(c.from, c.before + c.after)) << c.what;
        }
        if (c.kept != nullptr) {
            EXPECT_EQ(ReadFile(top + "/" + c.kept), Records(0, c.before)) << c.what;
        }
    }
}

TEST_F(FileHandler, file_name_over_the_limit_is_reported_not_ignored) {
    w_.Set("fileName", Path(std::string(300, 'n') + ".log"));
    JqtLogResult r = Log(u"rec00");
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, ENAMETOOLONG);
    w_.Set("fileName", Path("short.log"));  // a usable name clears it
    LogRecords(0, 1);
}

TEST_F(FileHandler, trailing_digit_of_a_name_gets_an_underscore) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(w_.dir().path().c_str()), 0);
    w_.Set("fileName", "logs/run1.log");
    w_.Set("maxFileSize", "8");
    LogRecords(0, 3);
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(std::string(Record()->baseName), "run1_");
    EXPECT_EQ(ReadFile(Path("logs/run1_.log")), Records(2, 3));
    EXPECT_EQ(ReadFile(Path("logs/run1_1.log")), Records(1, 2));
    EXPECT_EQ(ReadFile(Path("logs/run1_2.log")), Records(0, 1));
}

namespace {

char* Head(JqtObj*) { return CxStrDup("<h>"); }
char* Tail(JqtObj*) { return CxStrDup("<t>"); }

}  // namespace

TEST_F(FileHandler, every_opened_file_gets_the_head_and_every_closed_one_the_tail) {
    JqtRegisterFormatterClass("test_framed", nullptr, nullptr, nullptr, JqtBasicFormatterConfigure, JqtBasicFormat,
                              Head, Tail, nullptr);
    JqtObj* f = w_.UseFormatter("t.framed", "test_framed");
    JqtSetObjProp(f, "dateTimeFormat", "'T'");
    w_.Set("fileName", Path("h.log"));
    w_.Set("maxFileSize", "20");
    LogRecords(0, 4);
    EXPECT_EQ(ReadFile(Path("h1.log")), "<h>" + Records(0, 3) + "<t>");
    EXPECT_EQ(ReadFile(Path("h.log")), "<h>" + Records(3, 4));
    w_.Set("maxFiles", "3");  // closes the file: tail
    EXPECT_EQ(ReadFile(Path("h.log")), "<h>" + Records(3, 4) + "<t>");
}

TEST(FileNames, split_and_build) {
    struct Case {
        const char* name;
        const char* dir;
        const char* base;
        const char* ext;
        const char* current;
        const char* backup2;
    };
    const Case cases[] = {
        {"/var/log/app.log", "/var/log", "app", "log", "/var/log/app.log", "/var/log/app2.log"},
        {"D:\\logs\\app.log", "D:/logs", "app", "log", "D:/logs/app.log", "D:/logs/app2.log"},
        {"/trace", "/", "trace", nullptr, "/trace", "/trace2"},
        // A dot in a directory name starts the extension.
        {"/x/my.logs/app", "/x", "my", "logs/app", "/x/my.logs/app", "/x/my2.logs/app"},
    };
    for (const Case& c : cases) {
        auto* r = static_cast<JqtFileHandlerRecord*>(JqtFileHandlerCreate());
        JqtSplitFileName(c.name, r);
        EXPECT_STREQ(r->directory, c.dir) << c.name;
        EXPECT_STREQ(r->baseName, c.base) << c.name;
        EXPECT_STREQ(r->extension, c.ext) << c.name;
        EXPECT_STREQ(r->fileName, c.current) << c.name;
        char* b2 = JqtBuildFileName(r->directory, r->baseName, 2, r->extension);
        EXPECT_STREQ(b2, c.backup2) << c.name;
        YelMemoryFree(b2);
        JqtFileHandlerDestroy(r);
    }
    auto* r = static_cast<JqtFileHandlerRecord*>(JqtFileHandlerCreate());
    JqtSplitFileName(std::string(261, 'a').c_str(), r);
    EXPECT_EQ(r->fileName, nullptr);
    EXPECT_EQ(JqtBuildFileName("/d", nullptr, 1, "log"), nullptr);
    JqtFileHandlerDestroy(r);
}

TEST_F(FileHandler, unmovable_current_file_stops_the_roll_before_any_backup_moves) {
    std::ofstream(Path("keep1.log")) << "B1\n";
    std::ofstream(Path("keep2.log")) << "B2\n";
    std::ofstream(Path("keep.log")) << std::string(30, 'x');
    g_failRenameFrom = Path("keep.log");
    w_.Set("fileName", Path("keep.log"));
    w_.Set("maxFileSize", "20");
    JqtLogResult r = Log(u"rec00");
    EXPECT_EQ(r.errorKind, 'w');
    EXPECT_EQ(r.errorCode, EACCES);
    EXPECT_EQ(ReadFile(Path("keep1.log")), "B1\n");
    EXPECT_EQ(ReadFile(Path("keep2.log")), "B2\n");
    // Nothing is lost: the record went to the current file.
    EXPECT_EQ(ReadFile(Path("keep.log")), std::string(30, 'x') + Records(0, 1));
    g_failRenameFrom.clear();
    EXPECT_EQ(Log(u"rec01").errorKind, '-');
    EXPECT_EQ(ReadFile(Path("keep1.log")), std::string(30, 'x') + Records(0, 1));
    EXPECT_EQ(ReadFile(Path("keep2.log")), "B1\n");
}

// A roll that fails leaves the records under the current name: the file is
// opened again to append to them, never emptied (not even by a handler that
// empties its file at every open), and the roll is tried once per record,
// so the file gets one tail and one head, not a tail for each attempt.
TEST_F(FileHandler, failed_roll_keeps_the_records_whether_appending_or_not) {
    JqtRegisterFormatterClass("test_framed", nullptr, nullptr, nullptr, JqtBasicFormatterConfigure, JqtBasicFormat,
                              Head, Tail, nullptr);
    JqtObj* f = w_.UseFormatter("t.framed", "test_framed");
    JqtSetObjProp(f, "dateTimeFormat", "'T'");
    for (const char* appending : {"false", "true"}) {
        const std::string name = Path(std::string("stuck_") + appending + ".log");
        w_.Set("fileName", name);
        w_.Set("appending", appending);
        w_.Set("maxFileSize", "20");
        g_failRenameFrom = name;
        LogRecords(0, 3);  // "<h>" and three records: 27 bytes
        for (int i = 3; i < 5; ++i) {
            JqtLogResult r = Log(u"rec0" + std::u16string(1, char16_t(u'0' + i)));
            EXPECT_EQ(r.errorKind, 'w') << appending << i;
            EXPECT_EQ(r.errorCode, EACCES) << appending << i;
        }
        EXPECT_EQ(ReadFile(name), "<h>" + Records(0, 3) + "<t><h>" + Records(3, 4) + "<t><h>" + Records(4, 5))
            << appending;
        g_failRenameFrom.clear();
    }
    EXPECT_EQ(FilesInDir(), 2);
}

TEST_F(FileHandler, backup_that_cannot_be_placed_leaves_the_records_in_the_current_file) {
    // The only dot is in a directory name, so the backups would live in
    // "my1.logs", which does not exist.
    ASSERT_EQ(mkdir(Path("my.logs").c_str(), 0755), 0);
    w_.Set("fileName", Path("my.logs/app"));
    w_.Set("maxFileSize", "8");
    LogRecords(0, 1);
    JqtLogResult r = Log(u"rec01");
    EXPECT_EQ(r.errorKind, 'w');
    EXPECT_EQ(r.errorCode, ENOENT);
    EXPECT_EQ(ReadFile(Path("my.logs/app")), Records(0, 2));
}

TEST_F(FileHandler, failed_write_and_failed_open_reach_the_caller) {
    std::string passed = Path("passed.log");
    JqtObj* listener = JqtGetObject("t.listener", "jqt_filehandler");
    JqtSetObjProp(listener, "fileName", passed.c_str());
    JqtSetObjProp(listener, "formatterName", "t.fmt");
    JqtAddListener(w_.handler(), listener);
    JqtReleaseObject(listener);

    w_.Set("fileName", Path("w.log"));
    g_failWrites = true;
    JqtLogResult r = Log(u"rec00");
    g_failWrites = false;
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, ENOSPC);

    std::ofstream(Path("plain")) << "a file, not a directory";
    w_.Set("fileName", Path("plain/x.log"));
    r = Log(u"rec01");
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, ENOTDIR);
    // The handler's listeners hear the event all the same (rec00 failed to
    // write for the listener too).
    EXPECT_EQ(ReadFile(passed), Records(1, 2));
}

// The bytes written for a record are the converter's, whether the text is
// converted on the stack or (long, or with a surrogate pair) by the converter.
TEST(RecordBytes, are_the_code_page_bytes_of_any_text) {
    const std::u16string texts[] = {
        u"",
        u"plain line\n",
        u"caf\u00e9 \u20ac \u4e2d\n",
        u"pair \U0001F600 end\n",
        std::u16string(1023, u'\u20ac') + u"\n",  // fits on the stack just so
        std::u16string(1024, u'\u20ac') + u"\n",
        std::u16string(5000, u'x') + u"\n",
    };
    for (const std::u16string& t : texts) {
        JqtRecordBytes bytes(t.c_str());
        UErrorCode st = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open(nullptr, &st);
        std::string expected(t.size() * 4 + 4, '\0');
        int32_t n = ucnv_fromUChars(cnv, expected.data(), static_cast<int32_t>(expected.size()), t.c_str(),
                                    static_cast<int32_t>(t.size()), &st);
        ucnv_close(cnv);
        ASSERT_TRUE(U_SUCCESS(st));
        expected.resize(static_cast<size_t>(n));
        ASSERT_NE(bytes.data(), nullptr) << t.size();
        EXPECT_EQ(std::string(bytes.data(), bytes.size()), expected) << t.size();
    }
}

// What the handler learns about its file it may have learned on a thread that
// has ended since; a move must still be followed.
TEST_F(FileHandler, move_is_followed_after_the_thread_that_opened_the_file_ended) {
    w_.Set("fileName", Path("thr.log"));
    std::thread([&] { LogRecords(0, 4); }).join();
    ASSERT_EQ(std::rename(Path("thr.log").c_str(), Path("thr.old").c_str()), 0);
    LogRecords(4, 5);
    EXPECT_EQ(ReadFile(Path("thr.old")), Records(0, 4));
    EXPECT_EQ(ReadFile(Path("thr.log")), Records(4, 5));
}

// The disk fills in the middle of a record: the record is reported as not
// written, and no piece of it stays to run into the next record once there
// is room again. Files stop growing at a size limit just like a full disk.
TEST(FullDisk, record_cut_short_leaves_no_piece_before_the_next) {
    const int32_t key = fyrtest::MutexKey(10);
    for (const char* cls : {"jqt_filehandler", "jqt_multiproc_filehandler"}) {
        SCOPED_TRACE(cls);
        outtest::Wired w(cls);
        JqtSetObjProp(w.UseFormatter("t.fmt", "jqt_basicformatter"), "dateTimeFormat", "'T'");
        w.Set("MPFileSemKey", std::to_string(key));
        const std::string path = w.dir().path() + "/full.log";
        w.Set("fileName", path);
        auto log = [&](const char16_t* text) { return JqtTraceMin(w.logger(), nullptr, nullptr, 0, u"{0}", text); };
        EXPECT_EQ(log(u"rec00").errorKind, '-');

        FileSizeLimit full(12);  // room for four bytes of the next record
        ASSERT_TRUE(full.ok());
        JqtLogResult r = log(u"rec01");
        full.Lift();
        EXPECT_EQ(r.errorKind, 'p');
        EXPECT_EQ(r.errorCode, EFBIG);

        EXPECT_EQ(log(u"rec02").errorKind, '-');
        EXPECT_EQ(ReadFile(path), Records(0, 1) + Records(2, 3));
    }
    JqtMPMutexUnlink(key);
}
