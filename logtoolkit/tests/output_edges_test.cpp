// Output settings at the edges of their range, configured from a properties
// file as a user writes one and driven through the exported calls only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <string>

#include "fyrccl.h"
#include "output/JqtMPMutex.h"
#include "output_support.h"

namespace {

JqtLogResult Info(JqtObj* logger, const char* bundle, const char* key, ...) {
    va_list ap;
    va_start(ap, key);
    JqtLogResult r = JqtLogInfoVA(logger, bundle, key, ap);
    va_end(ap);
    return r;
}

// A toolkit opened from `props` (where "DIR" stands for a fresh directory),
// with a bundle whose message "rec" is "rec {0}".
class Edges {
  public:
    explicit Edges(std::string props) {
        bundle_ = outtest::MakeBundle(dir_.path(), "  rec { \"rec {0}\" }\n");
        for (size_t at; (at = props.find("DIR")) != std::string::npos;) props.replace(at, 3, dir_.path());
        std::string file = dir_.Write("edges.properties", props);
        CxError e{'-', 0};
        opened_ = JqtOpenToolkit(file.c_str(), &e) != 0;
    }
    ~Edges() {
        if (logger_ != nullptr) fyrccl::locked::JqtReleaseObject(logger_);
        fyrccl::JqtCloseToolkit();
    }
    Edges(const Edges&) = delete;
    Edges& operator=(const Edges&) = delete;

    bool opened() const { return opened_; }
    // Logs "rec <text>" through the logger "z.app".
    JqtLogResult Log(const char16_t* text) {
        if (logger_ == nullptr) logger_ = JqtGetObject("z.app", nullptr);
        return Info(logger_, bundle_.c_str(), "rec", text);
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    std::string Read(const std::string& name) const { return outtest::ReadFile(Path(name)); }
    bool Exists(const std::string& name) const { return outtest::Exists(Path(name)); }

  private:
    fyrtest::TempDir dir_;
    std::string bundle_;
    bool opened_ = false;
    JqtObj* logger_ = nullptr;
};

// Logger z.app at level ALL writing through handler z.out of class cls, one
// line "T rec <n>" per record, with the extra handler settings given.
std::string HandlerProps(const char* cls, const std::string& settings) {
    return "z.app.className = jqt_basiclogger\n"
           "z.app.level = ALL\n"
           "z.app.listenerNames = z.out\n"
           "z.out.className = " +
           std::string(cls) +
           "\n"
           "z.out.fileName = DIR/a.log\n"
           "z.out.formatterName = z.fmt\n"
           "z.fmt.className = jqt_basicformatter\n"
           "z.fmt.dateTimeFormat = 'T'\n" +
           settings;
}

}  // namespace

// A size limit of 0 makes every record start a file of its own; an empty
// file is never rolled, so no empty backup pushes a record out early.
TEST(OutputEdges, zero_size_limit_keeps_one_record_per_file) {
    const int32_t key = fyrtest::MutexKey(12);
    for (const char* cls : {"jqt_filehandler", "jqt_multiproc_filehandler"}) {
        Edges t(HandlerProps(cls, "z.out.maxFileSize = 0\nz.out.maxFiles = 3\nz.out.MPFileSemKey = " +
                                      std::to_string(key) + "\n"));
        ASSERT_TRUE(t.opened()) << cls;
        EXPECT_EQ(t.Log(u"0").errorKind, '-') << cls;
        EXPECT_FALSE(t.Exists("a1.log")) << cls;  // nothing to roll yet
        for (const char16_t* text : {u"1", u"2", u"3"}) EXPECT_EQ(t.Log(text).errorKind, '-') << cls;
        EXPECT_EQ(t.Read("a.log"), "T rec 3\n") << cls;
        EXPECT_EQ(t.Read("a1.log"), "T rec 2\n") << cls;
        EXPECT_EQ(t.Read("a2.log"), "T rec 1\n") << cls;
        EXPECT_FALSE(t.Exists("a3.log")) << cls;
    }
    fyrccl::JqtMPMutexUnlink(key);
}

// A roll cut short by the end of the process leaves the records of the file
// it was rolling beside the log; the next roll keeps them as a backup older
// than the file it rolls, instead of moving that file over them. Where they
// cannot be placed, the roll waits and the current file goes on growing.
TEST(OutputEdges, records_left_by_a_roll_cut_short_are_kept) {
    struct Case {
        bool backupBlocked;  // a directory holds the name of backup 1
        const char* maxFiles;
        const char* current;
        const char* backup1;
        const char* backup2;
        const char* aside;
    };
    const Case cases[] = {
        {false, "4", "T rec 1\n", "T rec 0\n", "T cut\n", nullptr},
        {true, "2", "T rec 0\nT rec 1\n", nullptr, nullptr, "T cut\n"},
    };
    for (const Case& c : cases) {
        Edges t(HandlerProps("jqt_filehandler", std::string("z.out.maxFileSize = 8\nz.out.maxFiles = ") + c.maxFiles));
        ASSERT_TRUE(t.opened());
        EXPECT_EQ(t.Log(u"0").errorKind, '-');
        // The process ended after moving the full file aside, before naming
        // it backup 1: a new current file has been begun since.
        std::ofstream(t.Path("a.log.rolling")) << "T cut\n";
        if (c.backupBlocked) {
            std::filesystem::create_directory(t.Path("a1.log"));
            std::ofstream(t.Path("a1.log/keep")) << "x";
        }
        t.Log(u"1");
        EXPECT_EQ(t.Read("a.log"), c.current) << c.backupBlocked;
        if (c.backup1) {
            EXPECT_EQ(t.Read("a1.log"), c.backup1);
        }
        if (c.backup2) {
            EXPECT_EQ(t.Read("a2.log"), c.backup2);
        }
        EXPECT_EQ(t.Exists("a.log.rolling"), c.aside != nullptr) << c.backupBlocked;
        if (c.aside) {
            EXPECT_EQ(t.Read("a.log.rolling"), c.aside);
        }
    }
}
